// pack: a boot image, its manifest and a catalog (signed with --sign) as one firmware package.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "package/FirmwarePackage.h"
#include "package/KeyPair.h"
#include "package/Manifest.h"
#include "package/ModelGuid.h"
#include "platform/File.h"
#include "upgrade/ImageFile.h"

namespace camflash {

namespace {

// The system's trusted-keys folder as the help names it.
#ifdef _WIN32
#define TRUSTED_KEYS_TEXT "%ProgramData%\\CamFlashAgent\\trusted-keys\\"
#else
// A macro and not a constant, because the Details text below joins it with the string literals on
// either side at compile time.
#define TRUSTED_KEYS_TEXT "/etc/camflash/trusted-keys/"
#endif

// Gives 0 to 15 for a hex digit in either case, so 'c' is 2 + 10 = 12, and -1 for other
// characters. Callers must test for the negative value before using the result as a digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "VVVV:PPPP": four hex digits each, as list and info show a camera's USB ids.
bool ParseUsbId(const std::string& text, std::pair<uint16_t, uint16_t>& out) {
    // The length is tested first, so that text[4] and the loop's indexes 0 to 8 are inside the
    // string. Short forms such as "46d:825" fail here: leading zeros are required.
    if (text.size() != 9 || text[4] != ':') return false;
    uint32_t ids[2] = {0, 0};
    for (size_t i = 0; i < 9; ++i) {
        if (i == 4) continue;
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        // Each digit shifts its half left by four bits: "046d" runs through 0, 4, 70 and 1133
        // (0x046D), and "0825" through 0, 8, 130 and 2085 (0x0825). Index 4, the colon, was
        // skipped above, so positions 0 to 3 fill the vendor and 5 to 8 the product.
        ids[i < 4 ? 0 : 1] = ids[i < 4 ? 0 : 1] * 16 + static_cast<uint32_t>(d);
    }
    // 0000:0000 is what a camera whose ids are unknown reports: no camera matches it.
    if (ids[0] == 0 && ids[1] == 0) return false;
    // Four hex digits reach 0xFFFF at most, so the casts lose nothing. `out` is written only here,
    // which leaves it unchanged when the text is refused.
    out = {static_cast<uint16_t>(ids[0]), static_cast<uint16_t>(ids[1])};
    return true;
}

// Shared by --version and --requires; `option` puts the right name into the message. As in the
// other option parsers here, an empty return means the value was accepted and a non-empty one is
// the error to show. `into` changes only on acceptance.
std::string ParseVersion(const char* option, const std::string& v,
                         std::optional<std::string>& into) {
    if (!IsReleaseVersion(v))
        return std::string(option) + ": '" + v + "' is not a release version; use A.B.C or A.B.C.D";
    into = v;
    return "";
}

// Text for the manifest: one line for an id or a name, and nothing a terminal or XML would take
// for a control character.
std::string ParseText(const char* option, bool oneLine, const std::string& v,
                      std::optional<std::string>& into) {
    if (v.empty()) return std::string(option) + " needs a text";
    // The bytes are read as unsigned char because a plain char may be signed: the bytes of UTF-8
    // letters beyond ASCII would then be negative, fall below 0x20 and be refused. A newline
    // passes only when `oneLine` is false; a tab or a carriage return is refused in both modes.
    for (unsigned char c : v)
        if ((c < 0x20 && !(c == '\n' && !oneLine)) || c == 0x7f)
            return std::string(option) + ": the text holds a control character";
    into = v;
    return "";
}

// The time the package's files are dated: $SOURCE_DATE_EPOCH when set, so a build can make
// the same bytes twice, else now.
int64_t PackageTime() {
    // A variable that is set but empty counts as not set.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long t = std::strtoll(epoch, &end, 10);
        // The number must reach to the end of the text and must not be negative. "1700000000" is
        // taken, while "1700000000s" and "-1" are passed over without a message and the current
        // time is used.
        if (end && *end == '\0' && t >= 0) return t;
    }
    return static_cast<int64_t>(std::time(nullptr));
}

// Why the package cannot go to `path`, in words that say what to give instead.
std::string TargetRefusal(const std::string& path, int err) {
    // `err` is the errno value that ReplaceFileAtomically returned. The three cases named here are
    // the ones Execute answers with kExitUsage, since another -o cures them; a case added to one
    // list belongs in the other too. Other errors, a full disk for instance, keep the system's own
    // text.
    switch (err) {
        case ELOOP:
            return "cannot write " + path +
                   ": it is a symbolic link, which is never followed; -o takes a regular file "
                   "or a new name";
        case EISDIR:
            return "cannot write " + path + ": it is a folder; -o takes the package's file name";
        case EINVAL:
            return "cannot write " + path + ": it is not a regular file";
        default:
            return "cannot write " + path + ": " + std::strerror(err);
    }
}

// The constructor declares the options and how each is parsed into PackArguments, Complete refuses
// a set of options that makes no package, and Execute does the work on arguments that passed both.
// Nothing is kept in the object between runs, which is why one shared const instance serves.
class Pack final : public CliCommandOf<PackArguments> {
  public:
    Pack()
        : CliCommandOf<PackArguments>(
              CommandDeclaration("pack")
                  .Usage("IMAGE --version V --model VVVV:PPPP [--model VVVV:PPPP...]\n"
                         "IMAGE ... [--requires V] [--id ID] [--name TEXT] [--description TEXT]\n"
                         "IMAGE ... [--sign SECRET] -o PKG.cab")
                  .Summary("make a firmware package (.cab) of a boot image")
                  .Details(
                      "IMAGE must pass the checks of inspect. The package holds it as\n"
                      "firmware.img, a manifest (firmware.metainfo.xml: the release version,\n"
                      "the models by the GUID of USB\\VID_VVVV&PID_PPPP, the image's SHA-256,\n"
                      "the requirement) and a catalog (firmware.jcat) with each file's\n"
                      "SHA-256 and, with --sign, its Ed25519 signature. gcab and jcat-tool\n"
                      "read it; flash and inspect check it. -o is replaced atomically, never\n"
                      "through a symbolic link. Exit code 2 for options that make no package,\n"
                      "3 when IMAGE is refused.\n"
                      "\n"
                      "Firmware packages and signatures, the way to a signed rollout:\n"
                      "  1. Get the boot image (*.img) from the camera's maker.\n"
                      "  2. Test it on one camera: camflash flash -d 0 --wait fw.img\n"
                      "  3. Once, make a key pair: camflash keygen -o ~/camflash-keys\n"
                      "     (keep secret.ed25519 private, off the cameras' computers).\n"
                      "  4. Pack and sign it: camflash pack fw.img --version 2.0.17\n"
                      "     --model 046d:0825 --sign ~/camflash-keys/secret.ed25519 -o fw.cab\n"
                      "     and check it: camflash inspect fw.cab\n"
                      "  5. Install public.ed25519 on every computer that writes cameras:\n"
                      "     copied as NAME.ed25519 into " TRUSTED_KEYS_TEXT ",\n"
                      "     the folder and the key writable by their owner only\n"
                      "     ($CAMFLASH_TRUSTED_KEYS names another folder). From then on that\n"
                      "     computer writes only packages signed by a key there; raw images\n"
                      "     are refused.\n"
                      "  6. Roll out: camflash flash --all --yes fw.cab (the Ansible module\n"
                      "     camera_firmware takes src: fw.cab the same way).")
                  .Example("camflash pack fw.img --version 2.0.17 --model 046d:0825 -o fw.cab\n"
                           "camflash pack fw.img --version 2.0.17 --model 046d:0825 --model "
                           "046d:0826 --requires 2.0.10 --sign keys/secret.ed25519 -o fw.cab")
                  .Positional("IMAGE", 1, 1, &PackArguments::image)
                  .Options({
                      ValueOption(
                          "--version", 0, ValueKind::Required, "V", &PackArguments::version,
                          [](const std::string& v, std::optional<std::string>& into) {
                              // The lambda binds the option's name, so that the same parser can
                              // name --version here and --requires further down.
                              return ParseVersion("--version", v, into);
                          },
                          "the release version the package carries (A.B.C or A.B.C.D):\n"
                          "the USB version a camera reports once written (after the\n"
                          "word pack; before it --version shows camflash's version)"),
                      {"--model", 0, ValueKind::Required, "VVVV:PPPP",
                       "a camera model the image is for, by its USB vendor and product\n"
                       "id as list shows them; repeat it for each model",
                       StoreInto<PackArguments>([](const std::string& v, PackArguments& o) {
                           std::pair<uint16_t, uint16_t> id;
                           if (!ParseUsbId(v, id))
                               return "--model: '" + v +
                                      "' is not a USB id; use VVVV:PPPP, four hex digits each "
                                      "(e.g. 046d:0825)";
                           // Each --model adds to the list in the order given. The order matters:
                           // the default manifest id is made from the first model. A model given
                           // twice is not dropped here.
                           o.models.push_back(id);
                           return std::string();
                       })},
                      ValueOption(
                          "--requires", 0, ValueKind::Required, "V",
                          &PackArguments::requiresVersion,
                          [](const std::string& v, std::optional<std::string>& into) {
                              return ParseVersion("--requires", v, into);
                          },
                          "the lowest USB version a camera may run to be written\n"
                          "(default: any)"),
                      ValueOption(
                          "--id", 0, ValueKind::Required, "ID", &PackArguments::id,
                          [](const std::string& v, std::optional<std::string>& into) {
                              return ParseText("--id", true, v, into);
                          },
                          "the manifest's id (default: camflash.usb-VVVV-PPPP.firmware\n"
                          "of the first model)"),
                      ValueOption(
                          "--name", 0, ValueKind::Required, "TEXT", &PackArguments::name,
                          [](const std::string& v, std::optional<std::string>& into) {
                              return ParseText("--name", true, v, into);
                          },
                          "the manifest's name of the firmware"),
                      ValueOption(
                          "--description", 0, ValueKind::Required, "TEXT",
                          &PackArguments::description,
                          [](const std::string& v, std::optional<std::string>& into) {
                              // The description is the one text that may run over several lines,
                              // hence false; the id and the name must stay on one line.
                              return ParseText("--description", false, v, into);
                          },
                          "what the release changes, for the manifest"),
                      TextOption("--sign", 0, "SECRET", &PackArguments::secretKey,
                                 "sign the image and the manifest with this secret key\n"
                                 "(secret.ed25519 as keygen writes it)"),
                      {"--output", 'o', ValueKind::Required, "PKG",
                       "the package file to write (replaced atomically)",
                       StoreInto<PackArguments>([](const std::string& v, PackArguments& o) {
                           // An empty name is refused here with its own message. `output` is a
                           // plain string, so Complete could not tell an empty value from an
                           // option that was never given.
                           if (v.empty()) return std::string("--output needs a file name");
                           o.output = v;
                           return std::string();
                       })},
                  })) {}

    // Runs the checks in order and reports the first that fails, so a bare "pack fw.img" is told
    // about --version before --model and -o. Execute relies on it: it dereferences o.version
    // without a test of its own.
    std::string Complete(PackArguments& o) const override {
        if (!o.version) return "pack needs --version V, the release the package carries";
        if (o.models.empty()) return "pack needs --model VVVV:PPPP, the camera model it is for";
        if (o.output.empty()) return "pack needs -o PKG.cab, the package to write";
        if (o.secretKey && o.secretKey->empty()) return "--sign needs a secret key file";
        return "";
    }

    int Execute(CliSession& s, const PackArguments& o) const override;
};

// Works in memory until the end: read the image, collect the options, read the key, build the
// whole package, and only then touch the target. A failure before the write therefore leaves an
// existing file at -o as it was.
int Pack::Execute(CliSession& s, const PackArguments& o) const {
    CliConsole& console = s.console();
    // The limit goes to the reader, so an image over kMaxPackagePayload comes back as TooLarge
    // with its file size for the message. Whether the bytes are a valid boot image is decided
    // later, by BuildPackage.
    const ImageFileContents contents = ReadImageFile(o.image, kMaxPackagePayload);
    if (contents.result == ImageFileContents::Result::CannotOpen)
        return console.Fail(kExitImageRejected, "cannot read " + o.image + ": " + contents.error);
    if (contents.result == ImageFileContents::Result::TooLarge)
        return console.Fail(kExitImageRejected,
                            o.image + " is " + std::to_string(contents.fileSize) +
                                " bytes, more than the " + std::to_string(kMaxPackagePayload) +
                                " a boot image may have");
    PackOptions pack;
    pack.image = contents.bytes;
    pack.version = *o.version;
    pack.models = o.models;
    // An option that was not given reaches BuildPackage as an empty string. That is unambiguous
    // for these fields, because the parsers above let no empty value through.
    pack.requiresVersion = o.requiresVersion.value_or("");
    pack.id = o.id.value_or("");
    pack.name = o.name.value_or("");
    pack.description = o.description.value_or("");
    pack.unixTime = PackageTime();
    if (o.secretKey) {
        Ed25519Key secret{};
        // A key that cannot be read ends the run before anything is built, so that a package asked
        // for with --sign is not written unsigned. It is a usage error, since the option's value
        // is what has to change.
        if (const PackageResult r = ReadSecretKey(*o.secretKey, secret); !r.ok())
            return console.Fail(kExitUsage, r.reason);
        pack.secret = secret;
    }
    std::vector<uint8_t> cab;
    if (const PackageResult r = BuildPackage(pack, cab); !r.ok()) {
        if (r.status == kPackageBadImage)
            return console.Fail(kExitImageRejected, o.image + " is refused: " + r.reason);
        // Three kinds of failure get three exit codes: a bad image was answered above with
        // kExitImageRejected, input the options caused gives kExitUsage, and anything else
        // kExitFailed. Scripts can thus tell a wrong image from a wrong command line.
        return console.Fail(r.status == kPackageBadInput ? kExitUsage : kExitFailed, r.reason);
    }
    // A view into `cab` and not a copy: `cab` must stay alive and unchanged until the write below
    // has returned.
    const std::string_view bytes(reinterpret_cast<const char*>(cab.data()), cab.size());
    // Returns 0 or an errno value, which picks both the exit code and the words of TargetRefusal.
    if (const int err = ReplaceFileAtomically(o.output, bytes); err != 0)
        return console.Fail(
            err == ELOOP || err == EISDIR || err == EINVAL ? kExitUsage : kExitFailed,
            TargetRefusal(o.output, err));

    JsonValue models = JsonValue::Array();
    for (const auto& [vendor, product] : o.models) {
        // Nine characters and the terminating zero, for example "046d:0825". The ids are printed
        // from their numbers, so "046D:0825" on the command line appears in lower case in the
        // document.
        char id[10];
        std::snprintf(id, sizeof id, "%04x:%04x", vendor, product);
        models.Push(JsonValue::Object().Set("model", id).Set("guid", ModelGuid(vendor, product)));
    }
    // Reached only after the file was replaced, so both this line and the document describe a
    // package that exists. The size is that of the finished cabinet, not of the image.
    console.Say("wrote " + o.output + " (" + std::to_string(cab.size()) + " bytes): release " +
                *o.version + " for " + std::to_string(o.models.size()) + " model" +
                (o.models.size() == 1 ? "" : "s") +
                (o.secretKey ? ", signed with " + *o.secretKey : ", not signed"));
    console.document() = JsonValue::Object()
                             .Set("package", o.output)
                             .Set("bytes", static_cast<uint64_t>(cab.size()))
                             .Set("release", *o.version)
                             .Set("models", std::move(models))
                             .Set("signed", o.secretKey.has_value());
    return kExitOk;
}

}  // namespace

const CliCommand& PackCommand() {
    // Built on the first call and shared by later ones; the language makes this initialization
    // happen once even when threads race for it.
    static const Pack command;
    return command;
}

}  // namespace camflash
