// flash: checks the image, chooses the cameras and hands both to the one write path.
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/FirmwareInput.h"
#include "cli/FlashCameras.h"
#include "cli/InspectOutput.h"
#include "fx3/BootImageReport.h"
#include "fx3/EepromImageCheck.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeWorkers.h"
#include "upgrade/VersionText.h"

namespace camflash {

namespace {

// Whether the header byte that `result`'s check looks at lies beyond the end of the file.
bool HeaderCutShort(ImageCheck result, size_t length) {
    return (result == kImageNoSignature && length < 2) ||
           (result == kImageBadControl && length < 3) || (result == kImageBadType && length < 4);
}

// The boot image check in words, for each refusal of the boot image check.
std::string LoadFailureText(ImageCheck result, const std::string& file,
                            const ImageFileContents& contents) {
    const std::vector<uint8_t>& b = contents.bytes;
    if (HeaderCutShort(result, b.size()))
        return file + ": the file ends before the image header (" + std::to_string(b.size()) +
               " of its 4 bytes: \"CY\", the control byte and the image type)";
    switch (result) {
        case kImageMissingInput:
            return "no image file given";
        case kImageCannotOpen:
            return "cannot open " + file +
                   (contents.error.empty() ? std::string(" for reading") : ": " + contents.error);
        case kImageTooLarge:
            return file + " is " + std::to_string(contents.fileSize) + " bytes, more than the " +
                   std::to_string(kMaxBootImageLength) + " a boot image may have";
        case kImageNoSignature:
            return file + " does not start with the signature \"CY\"";
        case kImageBadControl:
            return file + ": bit 0 of the image control byte " + HexText(b[2], 2) +
                   " is set (a data image, not firmware)";
        case kImageBadType:
            return file + ": the image type " + HexText(b[3], 2) + " is not 0xB0";
        default:
            return file + ": the boot image check failed (" + std::to_string(result) + ")";
    }
}

// Reads the file once and checks it as the engine will and as inspect does; exit 3 on a
// refusal, exit 2 when the trusted keys are refused. A raw image goes through the boot image
// checks first, then the trust policy; a package through its own checks (which include the boot
// image checks of its payload). On success `input.file.image` holds the bytes that were checked:
// the upload sends exactly these, whatever happens to the file afterwards.
int CheckImage(CliSession& s, const FlashOptions& o, FirmwareInput& input) {
    const std::string& file = o.file;
    if (const int rc = LoadFirmwareInput(s, file, input); rc != CliSession::kContinue) return rc;
    const ImageFileContents& contents = input.file.contents;
    if (input.file.isPackage && input.file.readOk()) return RefuseFirmware(s, file, input);
    const BootImage parsed = ParseBootImage(contents.bytes.data(), contents.bytes.size());
    ImageCheck loaded = kImageCannotOpen;
    if (file.empty())
        loaded = kImageMissingInput;
    else if (contents.result == ImageFileContents::Result::TooLarge)
        loaded = kImageTooLarge;
    else if (contents.result == ImageFileContents::Result::Ok)
        loaded = CheckBootHeader(parsed, nullptr);
    if (loaded != kImageOk)
        return s.console().Fail(kExitImageRejected,
                                "image rejected: " + LoadFailureText(loaded, file, contents));
    const BootImageReport report = InspectBootImage(parsed);
    if (!report.ok()) {
        std::string problems;
        for (const std::string& p : report.problems) problems += (problems.empty() ? "" : "; ") + p;
        // What the ROM cannot start would leave the camera in its bootloader: no --force.
        if (!report.romCanStart)
            return s.console().Fail(kExitImageRejected,
                                    "image rejected: " + file + ": " + problems +
                                        " (the camera's ROM cannot start this image; --force "
                                        "does not change that)");
        // Each problem once: in the refusal, or listed before going ahead with --force.
        if (!o.force)
            return s.console().Fail(
                kExitImageRejected,
                "image rejected: " + file + ": " + problems +
                    " (camflash inspect shows every check; --force flashes anyway)");
        // The policy refuses a raw image whatever its problems: no reason to list them first.
        if (input.file.accepted()) {
            for (const std::string& p : report.problems)
                s.console().Note("camflash: " + file + ": " + p);
            s.console().Note("camflash: going ahead despite these problems (--force)");
        }
    }
    return RefuseFirmware(s, file, input);
}

// More cameras than one host can have on its buses: a count beyond it is a typing mistake.
constexpr int kMaxJobs = 1000;

class Flash final : public CliCommandOf<FlashOptions> {
  public:
    Flash()
        : CliCommandOf<FlashOptions>(
              CommandDeclaration("flash")
                  .Usage("[-d DEV] [--protocol P] [--yes] [--force] [--wait[=SECONDS]] FILE\n"
                         "--all | -d DEV -d DEV... | -d DEV,DEV... [--jobs N] [options] FILE")
                  .Summary("write the boot image or firmware package FILE to the camera\n"
                           "(or to several at once)")
                  .Details("Checks FILE as inspect does, asks for confirmation, writes it and\n"
                           "reports the camera's answer. With --all or several cameras they are\n"
                           "written together; with --all every listed camera that has the main\n"
                           "extension unit. With --expect-version a camera that reports V\n"
                           "already is left alone (result current), and every written camera\n"
                           "must come back with V. A camera another program streams from\n"
                           "(in a call) is not written (result in-use) unless --wait-idle\n"
                           "sees it become free or --ignore-in-use is given.\n"
                           "FILE may be a firmware package (it starts with MSCF): only cameras\n"
                           "of a model it names are written, its release is the expected\n"
                           "version, a camera that runs a newer one is left alone (result\n"
                           "newer) and one below its requirement is not written (result\n"
                           "unmet-requirement).")
                  .Example("camflash flash -d 0 --wait fw.img\n"
                           "camflash flash --all --yes --wait 120 fw.img\n"
                           "camflash flash --all --yes --expect-version 2.0.16 fw.img\n"
                           "camflash flash --all --yes --jobs 4 --wait fw.img\n"
                           "camflash flash --all --yes fw-2.0.16.cab")
                  .Positional("FILE", 1, 1, &FlashOptions::file)
                  .Options({
                      DevicesOption(
                          "the camera: its index as `list` prints it (from 0), its node\n"
                          "(e.g. /dev/video2), its id (where it is plugged in, as `list`\n"
                          "prints it) or serial:TEXT; needed when more than one device\n"
                          "is listed; several: -d 0 -d 2, or -d 0,2"),
                      FlagOption("--all", 0, &FlashOptions::all,
                                 "every listed camera with the main extension unit"),
                      {"--protocol", 0, ValueKind::Required, "P",
                       "eeprom (default): write the image into the EEPROM;\n"
                       "packet: 60-byte packets with a status poll; block: 512-byte blocks",
                       StoreInto<FlashOptions>([](const std::string& v, FlashOptions& o) {
                           if (v == "eeprom")
                               o.protocol = UploadProtocol::Eeprom;
                           else if (v == "packet")
                               o.protocol = UploadProtocol::Packet;
                           else if (v == "block")
                               o.protocol = UploadProtocol::Block;
                           else
                               return "--protocol: unknown protocol '" + v +
                                      "'; use eeprom, packet or block";
                           return std::string();
                       })},
                      FlagOption("--yes", 'y', &FlashOptions::yes,
                                 "do not ask for confirmation (needed without a terminal)"),
                      FlagOption(
                          "--force", 0, &FlashOptions::force,
                          "flash even when inspect finds problems the camera's ROM can get past"),
                      WaitOption(&FlashOptions::waitSeconds,
                                 "after flashing, wait for the camera to restart (default 60 s)\n"
                                 "and print its new USB version; \"--wait 90\" or \"--wait=90\""),
                      ExpectVersionOption(
                          &FlashOptions::expectVersion,
                          "a camera that reports USB version V (A.B.C[.D]) already is\n"
                          "not written (result current); every written camera is waited for\n"
                          "and must come back with V (else result wrong-version)"),
                      FlagOption("--reinstall", 0, &FlashOptions::reinstall,
                                 "write also a camera that reports the expected version"),
                      FlagOption("--allow-older", 0, &FlashOptions::allowOlder,
                                 "a package: write also a camera that runs a newer version\n"
                                 "than the package's release (and verify it as any other)"),
                      WholeNumberOption("--jobs", 'j', "N", &FlashOptions::jobs, 1, kMaxJobs,
                                        "--jobs", "a count of cameras",
                                        "with several cameras: at most N (1 to 1000) written at a\n"
                                        "time (default: all at once); with --wait a camera's turn\n"
                                        "ends when it is back"),
                      WholeNumberOption("--wait-idle", 0, "S", &FlashOptions::waitIdle, 1,
                                        kMaxWaitSeconds, "--wait-idle", "a number of seconds",
                                        "a camera another program streams from (in a call) is\n"
                                        "asked again every few seconds, up to S s, and written\n"
                                        "once it is free (else result in-use)"),
                      FlagOption("--ignore-in-use", 0, &FlashOptions::ignoreInUse,
                                 "write also a camera another program streams from; it\n"
                                 "restarts, which ends that program's video"),
                  })
                  .ExitIsTheCamerasState()) {}

    std::string Complete(FlashOptions& o) const override {
        if (o.all && !o.devices.empty()) return "--all and -d exclude each other";
        // A written camera is verified only once it has come back.
        if (o.expectVersion && !o.waitSeconds) o.waitSeconds = kDefaultWaitSeconds;
        return "";
    }
    int Execute(CliSession& s, const FlashOptions& o) const override;
};

int Flash::Execute(CliSession& s, const FlashOptions& o) const {
    FirmwareInput input;
    int rc = CheckImage(s, o, input);
    if (rc != CliSession::kContinue) return rc;
    const FirmwareFile& file = input.file;
    // A package's release is the version every written camera must come back with.
    FlashOptions run = o;
    if (file.isPackage) {
        const std::string& release = file.package.manifest.version;
        if (o.expectVersion && !SameVersion(*o.expectVersion, release))
            return s.console().Fail(kExitUsage, "--expect-version " + *o.expectVersion +
                                                    " is not the release of " + o.file + " (" +
                                                    release + ")");
        run.expectVersion = release;
        if (!run.waitSeconds) run.waitSeconds = kDefaultWaitSeconds;
    }
    if ((rc = s.OpenBackend()) != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    rc = o.Several() ? s.SelectSeveral(o, positions) : s.SelectDevices(o.device, true, positions);
    if (rc != CliSession::kContinue) return rc;
    return FlashCameras(s, run, file.image, positions, false, file.isPackage ? &file : nullptr);
}

}  // namespace

const CliCommand& FlashCommand() {
    static const Flash command;
    return command;
}

}  // namespace camflash
