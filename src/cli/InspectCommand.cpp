// inspect: checks a boot image or a firmware package without a camera.
#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/FirmwareInput.h"
#include "cli/InspectOutput.h"
#include "fx3/BootImageReport.h"
#include "package/ModelGuid.h"
#include "upgrade/FirmwareFile.h"

namespace camflash {

// Puts a boot image report into JSON, member by member. Numbers that the inspection could not find
// become null, so that a reader can tell them from a real 0.
JsonValue InspectReportJson(const BootImageReport& r) {
    JsonValue sections = JsonValue::Array();
    for (const BootImageSection& s : r.sections)
        sections.Push(JsonValue::Object()
                          .Set("words", s.words)
                          .Set("address", s.address)
                          .Set("offset", s.offset));
    JsonValue problems = JsonValue::Array();
    for (const std::string& p : r.problems) problems.Push(p);
    // Needed because the entry point and the checksum are unsigned and have no spare value for
    // "absent"; a separate flag tells. The header fields below use a negative number for that
    // instead.
    auto optional = [](bool has, uint32_t v) { return has ? JsonValue(v) : JsonValue(); };
    return JsonValue::Object()
        .Set("valid", r.ok())
        .Set("length", static_cast<uint64_t>(r.fileLength))
        .Set("paddedLength", static_cast<uint64_t>(r.paddedLength))
        .Set("controlByte", r.controlByte < 0 ? JsonValue() : JsonValue(r.controlByte))
        .Set("imageType", r.imageType < 0 ? JsonValue() : JsonValue(r.imageType))
        .Set("sizeCode", r.sizeCode < 0 ? JsonValue() : JsonValue(r.sizeCode))
        .Set("eepromSize", r.eepromSize)
        .Set("eepromDevices", static_cast<uint64_t>(r.eepromDevices))
        .Set("sectionCount", static_cast<uint64_t>(r.sectionCount))
        .Set("sections", std::move(sections))
        .Set("entryPoint", optional(r.hasEntryPoint, r.entryPoint))
        .Set("checksum", optional(r.hasChecksum, r.storedChecksum))
        .Set("computedChecksum", r.computedChecksum)
        .Set("problems", std::move(problems));
}

// The text form of the same report. Parts that the inspection did not reach are left out or shown
// as "-", so it can be called for a broken or very short file as well.
void PrintInspectReport(CliConsole& console, const std::string& file, const BootImageReport& r) {
    console.Print(file + ": " + std::to_string(r.fileLength) + " bytes, padded to " +
                  std::to_string(r.paddedLength));
    // A negative control byte means the file gave none. The size code, device size and device
    // count are printed only together with it, since this row explains them as one.
    if (r.controlByte >= 0)
        console.Print("  control byte " + HexText(static_cast<uint32_t>(r.controlByte), 2) +
                      ": EEPROM size code " + std::to_string(r.sizeCode) + " (" +
                      std::to_string(r.eepromSize) + "-byte devices), the image spans " +
                      std::to_string(r.eepromDevices) + " device" +
                      (r.eepromDevices == 1 ? "" : "s"));
    if (r.imageType >= 0)
        console.Print("  image type " + HexText(static_cast<uint32_t>(r.imageType), 2));
    // This is the count the inspection arrived at, which may be larger than the number of sections
    // listed below.
    console.Print("  sections: " + std::to_string(r.sectionCount));
    // Sections are numbered from 1 for the reader, while the vector starts at 0.
    for (size_t i = 0; i < r.sections.size(); ++i)
        console.Print("    " + std::to_string(i + 1) + ": " + std::to_string(r.sections[i].words) +
                      " words at " + HexText(r.sections[i].address) + " (file offset " +
                      std::to_string(r.sections[i].offset) + ")");
    // The report may hold fewer sections than it counted. With 70 counted and 64 held, the row
    // says "... 6 more"; the test also keeps the unsigned subtraction from wrapping.
    if (r.sectionCount > r.sections.size())
        console.Print("    ... " + std::to_string(r.sectionCount - r.sections.size()) + " more");
    console.Print("  entry point: " + (r.hasEntryPoint ? HexText(r.entryPoint) : std::string("-")));
    // A stored checksum is compared with the computed one on the spot; without a stored one there
    // is nothing to compare and the row has "-".
    console.Print("  checksum: " +
                  (r.hasChecksum
                       ? HexText(r.storedChecksum) +
                             (r.storedChecksum == r.computedChecksum ? " (matches)" : " (wrong)")
                       : std::string("-")));
    if (r.ok()) {
        console.Print("  no problems found");
        return;
    }
    console.Print("  problems:");
    for (const std::string& p : r.problems) console.Print("    - " + p);
}

namespace {

// Four hex digits, a colon and four more make nine characters, so ten bytes hold them with the
// NUL; 16-bit ids never need more digits.
std::string UsbIdText(uint16_t vendor, uint16_t product) {
    char id[10];
    std::snprintf(id, sizeof id, "%04x:%04x", vendor, product);
    return id;
}

// The "VVVV:PPPP" of every listed camera by its model's GUID, when the backend lists any: the
// package is inspected all the same without one.
std::map<std::string, std::vector<std::string>> ListedModels(CliSession& s) {
    std::map<std::string, std::vector<std::string>> models;
    // The Try form is used because cameras are an extra here. An empty map only means that no ids
    // appear beside the GUIDs.
    if (!s.TryOpenBackend()) return models;
    for (const DeviceEntry& e : s.table().entries) {
        // Without USB ids no model GUID can be worked out, so such a camera is passed over.
        if (!e.id.hasUsbId()) continue;
        // The index operator creates an empty list the first time a model is met.
        std::vector<std::string>& ids = models[ModelGuid(e.id.vendorId, e.id.productId)];
        const std::string id = UsbIdText(e.id.vendorId, e.id.productId);
        // Two cameras of the same model give the same text, which is kept once, in the order of
        // the listing.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return models;
}

// The fixed words for the JSON output, which scripts may compare; StateText has the wording for
// people. The switch has no default, so a compiler that checks enum switches can point out a state
// added later.
const char* StateName(FileSignature::State state) {
    switch (state) {
        case FileSignature::State::Trusted:
            return "trusted";
        case FileSignature::State::NotTrusted:
            return "untrusted";
        case FileSignature::State::Unjudged:
            break;
    }
    return "unjudged";
}

// `folder` is used only for the unjudged state, to say where trusted keys were looked for. The key
// file is named only for a trusted signature.
std::string StateText(const FileSignature& sig, const std::string& folder) {
    switch (sig.state) {
        case FileSignature::State::Trusted:
            return "valid, by the trusted key " + sig.keyFile;
        case FileSignature::State::NotTrusted:
            return "invalid, or by a key this computer does not trust";
        case FileSignature::State::Unjudged:
            break;
    }
    return "not judged: no trusted keys in " + folder;
}

// Adds a plain "s" unless n is 1: "0 files", "1 file", "2 files". It suits only words that form
// their plural that way.
std::string Plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What inspect says about a file flash would refuse: the reasons on stdout (human) and in
// the document's error, the first one on stderr.
void Refused(CliSession& s, const std::string& file, std::vector<std::string> reasons,
             JsonValue& doc) {
    if (reasons.empty()) reasons.push_back("refused");
    s.console().Print("refused: flash on this computer would not write it");
    for (const std::string& why : reasons) s.console().Print("  - " + why);
    std::string message;
    // Joins the reasons with "; " and puts nothing before the first: "a" and "b" become "a; b".
    for (const std::string& why : reasons) message += (message.empty() ? "" : "; ") + why;
    s.console().Note("camflash: " + file + " is refused (" + Plural(reasons.size(), "reason") +
                     "): " + reasons.front());
    // Adds to the caller's document without storing it in the console, so callers have to do that
    // after this call.
    doc.Set("error", JsonValue::Object().Set("code", kExitImageRejected).Set("message", message));
}

// Prints a package from the outside in: files, manifest, checksums, signatures, then the image.
// The JSON is built alongside in `package` and joined to the image's report at the end. The
// verdict was reached before the call; this function only shows it.
int InspectPackage(CliSession& s, const std::string& path, const FirmwareFile& f) {
    CliConsole& console = s.console();
    JsonValue package = JsonValue::Object();
    JsonValue doc = JsonValue::Object().Set("file", path);
    // When the package did not open, its files and manifest are not used. The document then has
    // just the path, the refusal and its one reason.
    if (!f.opened.ok()) {
        console.Print(path + ": firmware package that does not open");
        package.Set("accepted", false).Set("reasons", JsonValue::Array().Push(f.opened.reason));
        doc.Set("package", std::move(package));
        Refused(s, path, {f.opened.reason}, doc);
        console.document() = std::move(doc);
        return kExitImageRejected;
    }
    const FirmwarePackage& p = f.package;
    const Manifest& m = p.manifest;
    const PackageVerdict& v = f.verdict;

    console.Print(path + ": firmware package of " + Plural(p.files.size(), "file"));
    JsonValue files = JsonValue::Array();
    for (const CabinetFile& file : p.files) {
        console.Print("  " + file.name + "  " + std::to_string(file.bytes.size()) + " bytes");
        files.Push(JsonValue::Object()
                       .Set("name", file.name)
                       .Set("size", static_cast<uint64_t>(file.bytes.size())));
    }
    console.Print("  id: " + m.id);
    // Name and description have a row only when the manifest gives them, while a missing
    // requirement is shown as "-".
    if (!m.name.empty()) console.Print("  name: " + m.name);
    console.Print("  release: " + m.version);
    if (!m.description.empty()) console.Print("  description: " + m.description);
    console.Print("  requires: " + (m.requiresVersion.empty()
                                        ? std::string("-")
                                        : "USB version " + m.requiresVersion + " or later"));
    // Asked for only now, so a package that does not open never causes the cameras to be listed.
    const auto listed = ListedModels(s);
    console.Print("  provides:");
    JsonValue guids = JsonValue::Array();
    for (const std::string& guid : m.guids) {
        JsonValue cameras = JsonValue::Array();
        std::string beside;
        // The lookup compares text exactly, so a GUID in the manifest must be spelled as ModelGuid
        // writes it for its cameras to appear. Without a match the GUID has a row of its own and
        // an empty "cameras" array.
        if (const auto it = listed.find(guid); it != listed.end())
            for (const std::string& id : it->second) {
                cameras.Push(id);
                beside += "  " + id;
            }
        console.Print("    " + guid + beside);
        guids.Push(JsonValue::Object().Set("guid", guid).Set("cameras", std::move(cameras)));
    }

    // Names the computed digest in any case and adds the manifest's value only when the two
    // differ, so that both can be compared.
    console.Print("  checksum: SHA-256 of " + p.image().name + " " + v.imageSha256 +
                  (v.manifestChecksumMatches ? ", as the manifest names it"
                                             : ", not the manifest's " + m.checksumSha256));
    JsonValue catalog = JsonValue::Array();
    // Starts from the manifest's result and can only turn false in the loop. Without catalog
    // digests, "ok" therefore depends on the manifest alone; with them, a single difference is
    // enough to make it false.
    bool digestsMatch = v.manifestChecksumMatches;
    std::string digests;
    for (const DigestCheck& d : v.catalogDigests) {
        digests += (digests.empty() ? "" : ", ") + d.file + (d.matches ? " matches" : " differs");
        digestsMatch = digestsMatch && d.matches;
        catalog.Push(JsonValue::Object().Set("file", d.file).Set("matches", d.matches));
    }
    // Tells a package without a catalog from one whose catalog yielded no digests to check.
    console.Print("  catalog SHA-256: " + (!p.catalogIndex   ? std::string("no catalog")
                                           : digests.empty() ? std::string("none")
                                                             : digests));
    const JsonValue checksum = JsonValue::Object()
                                   .Set("sha256", v.imageSha256)
                                   .Set("manifest", v.manifestChecksumMatches)
                                   .Set("catalog", std::move(catalog))
                                   .Set("ok", digestsMatch);

    JsonValue signatures = JsonValue::Array();
    console.Print(std::string("  signatures:") + (v.trust.signatures.empty() ? " none" : ""));
    for (const FileSignature& sig : v.trust.signatures) {
        // The folder is passed along for the case where no trusted key was there to judge the
        // signature.
        console.Print("    " + sig.file + ": " + StateText(sig, f.trust.folder));
        signatures.Push(
            JsonValue::Object()
                .Set("file", sig.file)
                .Set("state", StateName(sig.state))
                .Set("keyFile", sig.keyFile.empty() ? JsonValue() : JsonValue(sig.keyFile)));
    }

    // The image inside the package goes through the same inspection and printing as a raw image
    // file.
    const CabinetFile& image = p.image();
    const BootImageReport report = InspectBootImage(image.bytes.data(), image.bytes.size());
    PrintInspectReport(console, image.name, report);

    // Acceptance and reasons are asked of the firmware file and not worked out from the rows
    // above, so a new check belongs there and not in this printing code.
    const bool accepted = f.accepted();
    const std::vector<std::string> reasons = f.refusals();
    JsonValue why = JsonValue::Array();
    for (const std::string& r : reasons) why.Push(r);
    package.Set("files", std::move(files))
        .Set("manifestId", m.id)
        .Set("name", m.name)
        .Set("release", m.version)
        .Set("description", m.description.empty() ? JsonValue() : JsonValue(m.description))
        .Set("requires", m.requiresVersion.empty() ? JsonValue() : JsonValue(m.requiresVersion))
        .Set("guids", std::move(guids))
        .Set("checksum", checksum)
        .Set("signatures", std::move(signatures))
        .Set("signedBy", f.signedBy().empty() ? JsonValue() : JsonValue(f.signedBy()))
        .Set("accepted", accepted)
        .Set("reasons", std::move(why));
    // Replaces the document begun at the top: the image's members now stand at the top level, as
    // for a raw image, with the package as one more member. The path has to be set again for that
    // reason.
    doc = InspectReportJson(report);
    doc.Set("file", path).Set("package", std::move(package));
    if (accepted) {
        console.Print("accepted: flash on this computer would write it" +
                      (f.signedBy().empty() ? std::string() : " (signed by " + f.signedBy() + ")"));
    } else {
        // Has to come before the document is moved into the console, since it adds the error to
        // it.
        Refused(s, path, reasons, doc);
    }
    console.document() = std::move(doc);
    return accepted ? kExitOk : kExitImageRejected;
}

// Declares `inspect` with exactly one FILE. Execute tells boot images and packages apart by their
// content, so the user needs no option for it.
class Inspect final : public CliCommandOf<InspectOptions> {
  public:
    Inspect()
        : CliCommandOf<InspectOptions>(
              CommandDeclaration("inspect")
                  .Usage("FILE")
                  .Summary("check a boot image or a firmware package without a camera")
                  .Details("Reads FILE as a boot image and lists its header, sections, entry\n"
                           "point and checksum, and every problem it finds. A firmware package\n"
                           "(a file that starts with MSCF) shows its files, its manifest (id,\n"
                           "name, release, requirement, each model's GUID with the VVVV:PPPP of\n"
                           "the listed cameras of that model), its checksums and each signature\n"
                           "(valid by which trusted key, invalid or by a key this computer does\n"
                           "not trust, or not judged without trusted keys), then its image as\n"
                           "above. Exit code 0 when flash on this computer would write FILE, 3\n"
                           "with every reason when it would not: problems in the image, a package\n"
                           "that is broken, a checksum that differs, a signature the trusted keys\n"
                           "refuse, or a raw image where trusted keys are installed (only signed\n"
                           "packages are written then). 2 for a trusted-keys folder or key file\n"
                           "that is refused. camflash help pack shows how packages are made.")
                  .Example("camflash inspect fw.img\ncamflash --json inspect fw.cab")
                  .Positional("FILE", 1, 1, &InspectOptions::file)) {}
    int Execute(CliSession& s, const InspectOptions& o) const override;
};

// Loads the file, deals with one that could not be read, then takes either the package path or the
// raw image path. Both use the same inspection of the image and the same two final exit codes.
int Inspect::Execute(CliSession& s, const InspectOptions& o) const {
    const std::string& file = o.file;
    FirmwareInput input;
    // Failures that concern the setup and not the file end here with the code the loader chose.
    if (const int rc = LoadFirmwareInput(s, file, input); rc != CliSession::kContinue) return rc;
    const FirmwareFile& f = input.file;
    const ImageFileContents& contents = f.contents;
    // Both results tested here leave no content to inspect, so they must be handled before the
    // file type is looked at.
    if (contents.result == ImageFileContents::Result::CannotOpen)
        return s.console().Fail(kExitImageRejected, "cannot read " + file + ": " + contents.error);
    // The package limit is mentioned only when the file exceeds it as well; a file that exceeds
    // just the image limit is told of that one alone.
    if (contents.result == ImageFileContents::Result::TooLarge)
        return s.console().Fail(
            kExitImageRejected,
            file + " is " + std::to_string(contents.fileSize) + " bytes, more than the " +
                std::to_string(kMaxBootImageLength) + " a boot image may have" +
                (contents.fileSize > kMaxPackageFileSize
                     ? " or the " + std::to_string(kMaxPackageFileSize) + " of a firmware package"
                     : std::string()));
    if (f.isPackage) return InspectPackage(s, file, f);

    const BootImageReport report = InspectBootImage(contents.bytes.data(), contents.bytes.size());
    PrintInspectReport(s.console(), file, report);
    JsonValue doc = InspectReportJson(report);
    doc.Set("file", file);
    // The first problem serves as the message, which relies on a report that is not ok() having at
    // least one.
    if (!report.ok()) {
        s.console().Note("camflash: " + file + " is not a valid boot image (" +
                         Plural(report.problems.size(), "problem") + ")");
        doc.Set("error", JsonValue::Object()
                             .Set("code", kExitImageRejected)
                             .Set("message", report.problems.front()));
    }
    // A sound image can be refused here as well, when the rules on trusted keys do not accept an
    // unsigned file.
    if (!f.trust.accepted) {
        // Whatever the image is, this computer writes signed packages only.
        std::vector<std::string> reasons = report.problems;
        // The image's own problems come first, so they lead in the message on stderr, followed by
        // the reasons about trust.
        reasons.insert(reasons.end(), f.trust.reasons.begin(), f.trust.reasons.end());
        Refused(s, file, reasons, doc);
    }
    s.console().document() = std::move(doc);
    // Both the image and the trust rules have to agree; either one alone leads to the rejected
    // code.
    return report.ok() && f.trust.accepted ? kExitOk : kExitImageRejected;
}

}  // namespace

// Built on first use and kept until the program ends, so the reference can be held by the caller.
const CliCommand& InspectCommand() {
    static const Inspect command;
    return command;
}

}  // namespace camflash
