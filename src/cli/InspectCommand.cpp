// inspect: checks a boot image file without a camera.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/InspectOutput.h"
#include "fx3/BootImageReport.h"
#include "upgrade/ImageFile.h"

namespace camflash {

JsonValue InspectReportJson(const BootImageReport& r) {
    JsonValue sections = JsonValue::Array();
    for (const BootImageSection& s : r.sections)
        sections.Push(JsonValue::Object()
                          .Set("words", s.words)
                          .Set("address", s.address)
                          .Set("offset", s.offset));
    JsonValue problems = JsonValue::Array();
    for (const std::string& p : r.problems) problems.Push(p);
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

void PrintInspectReport(CliConsole& console, const std::string& file, const BootImageReport& r) {
    console.Print(file + ": " + std::to_string(r.fileLength) + " bytes, padded to " +
                  std::to_string(r.paddedLength));
    if (r.controlByte >= 0)
        console.Print("  control byte " + HexText(static_cast<uint32_t>(r.controlByte), 2) +
                      ": EEPROM size code " + std::to_string(r.sizeCode) + " (" +
                      std::to_string(r.eepromSize) + "-byte devices), the image spans " +
                      std::to_string(r.eepromDevices) + " device" +
                      (r.eepromDevices == 1 ? "" : "s"));
    if (r.imageType >= 0)
        console.Print("  image type " + HexText(static_cast<uint32_t>(r.imageType), 2));
    console.Print("  sections: " + std::to_string(r.sectionCount));
    for (size_t i = 0; i < r.sections.size(); ++i)
        console.Print("    " + std::to_string(i + 1) + ": " + std::to_string(r.sections[i].words) +
                      " words at " + HexText(r.sections[i].address) + " (file offset " +
                      std::to_string(r.sections[i].offset) + ")");
    if (r.sectionCount > r.sections.size())
        console.Print("    ... " + std::to_string(r.sectionCount - r.sections.size()) + " more");
    console.Print("  entry point: " + (r.hasEntryPoint ? HexText(r.entryPoint) : std::string("-")));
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

class Inspect final : public CliCommandOf<InspectOptions> {
  public:
    Inspect()
        : CliCommandOf<InspectOptions>(
              CommandDeclaration("inspect")
                  .Usage("FILE")
                  .Summary("check a boot image without a camera")
                  .Details("Reads FILE as a boot image and lists its header, sections, entry\n"
                           "point and checksum, and every problem it finds. Exit code 3 when it\n"
                           "finds any.")
                  .Example("camflash inspect fw.img")
                  .Positional("FILE", 1, 1, &InspectOptions::file)) {}
    int Execute(CliSession& s, const InspectOptions& o) const override;
};

int Inspect::Execute(CliSession& s, const InspectOptions& o) const {
    const std::string& file = o.file;
    const ImageFileContents contents = ReadImageFile(file, kMaxBootImageLength);
    if (contents.result == ImageFileContents::Result::CannotOpen)
        return s.console().Fail(kExitImageRejected, "cannot read " + file + ": " + contents.error);
    if (contents.result == ImageFileContents::Result::TooLarge)
        return s.console().Fail(kExitImageRejected,
                                file + " is " + std::to_string(contents.fileSize) +
                                    " bytes, more than the " + std::to_string(kMaxBootImageLength) +
                                    " a boot image may have");
    const BootImageReport report = InspectBootImage(contents.bytes.data(), contents.bytes.size());
    PrintInspectReport(s.console(), file, report);
    JsonValue doc = InspectReportJson(report);
    doc.Set("file", file);
    if (!report.ok()) {
        s.console().Note("camflash: " + file + " is not a valid boot image (" +
                         std::to_string(report.problems.size()) + " problem" +
                         (report.problems.size() == 1 ? "" : "s") + ")");
        doc.Set("error", JsonValue::Object()
                             .Set("code", kExitImageRejected)
                             .Set("message", report.problems.front()));
    }
    s.console().document() = std::move(doc);
    return report.ok() ? kExitOk : kExitImageRejected;
}

}  // namespace

const CliCommand& InspectCommand() {
    static const Inspect command;
    return command;
}

}  // namespace camflash
