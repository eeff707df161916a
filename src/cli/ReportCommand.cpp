// report: one document for support: the program, the cameras, the recent history.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/InfoText.h"
#include "device/CameraName.h"
#include "device/ExtensionUnitProtocol.h"
#include "history/History.h"
#include "platform/File.h"
#include "platform/HostInfo.h"
#include "platform/ProgramVersion.h"
#include "text/TerminalText.h"

namespace camflash {

namespace {

// The help text names this number as plain text ("last 20 lines"), so the two must change
// together.
constexpr size_t kReportHistoryLines = 20;
// Limits the bytes kept of a line's own text; the mark that tells of the cut comes on top.
constexpr size_t kReportLineBytes = 4096;

// "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}" from the GUID's bytes in memory order.
std::string GuidText(const std::array<uint8_t, 16>& g) {
    // 32 hex digits, 4 dashes and 2 braces make 38 characters, 39 with the terminator. The first
    // three fields of a GUID lie in memory with their low byte first, hence the reversed indexes:
    // 41 76 9E A2 prints as A29E7641. The last eight bytes are printed in order.
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

// The versions of the open camera as `info` reads them: JSON without the "V", and `info`'s
// rows in `lines`.
JsonValue Versions(const CliSession& s, CaptureVideo& device, std::vector<std::string>& lines) {
    // Two reads fill two structs, and each supplies different fields: the USB version comes from
    // ReadDeviceInfo, the camera, AF and MCU versions from QueryStatus.
    DeviceInfo info;
    device.ReadDeviceInfo(&info);
    DeviceInfo status;
    device.QueryStatus(&status);
    for (std::string& row : VersionRows(s.language(), info, status))
        lines.push_back(std::move(row));
    return JsonValue::Object()
        .Set("camera", Field(status.cameraVersion))
        .Set("af", Field(status.afVersion))
        .Set("mcu", Field(status.mcuVersion))
        .Set("usb", Field(info.usbVersion));
}

// A history line as the report holds it: at most kReportLineBytes, cut where a character
// starts and marked, so that no line (a run of NUL bytes, say) can swell the report.
std::string ReportLine(const History::Line& line) {
    if (line.length <= kReportLineBytes) return line.text;
    // text[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut would
    // split a character, so it moves back. With a three-byte character at 4094 to 4096, cut goes
    // 4096, 4095, 4094 and the whole character is dropped. Three steps are enough for the longest
    // character, four bytes, and bound the loop on text that is not UTF-8.
    size_t cut = kReportLineBytes;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<uint8_t>(line.text[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    return line.text.substr(0, cut) + " [cut: " + std::to_string(line.length) + " bytes in all]";
}

// Why the report cannot go to `path`, in words that say what to give instead.
std::string TargetRefusal(const std::string& path, int err) {
    std::string why;
    // These three values concern the kind of target, where the system's own wording would not tell
    // the user what to give instead.
    switch (err) {
        case ELOOP:
            why = "it is a symbolic link, which is never followed";
            break;
        case EINVAL:
            why = "it is not a regular file (a pipe, a device or a socket)";
            break;
        case EISDIR:
            why = "it is a folder";
            break;
        default:
            // Other errors, such as a full disk, keep the system's text and return at once,
            // because the advice about regular files would not fit them.
            return "report: cannot write " + path + ": " + std::strerror(err);
    }
    return "report: cannot write " + path + ": " + why +
           "; -o takes a regular file or a new name (- for stdout)";
}

// `unit` is borrowed, so it must point to a unit that outlives this table.
struct UnitControls {
    const ExtensionUnit* unit;
    std::vector<uint32_t> selectors;
};

// Fills the JSON and the text rows in one pass, so both show the same answers from the device. The
// camera must be open.
JsonValue Units(CaptureVideo& device, std::vector<std::string>& lines) {
    const UnitControls used[] = {
        {&kMainUnit,
         {kSelectorDeviceInfo, kSelectorUploadCommand, kSelectorBlock, kSelectorPacket,
          kSelectorFactoryDefault, kSelectorEeprom, kSelectorReboot}},
        {&kNamingUnit, {kSelectorUvcName, kSelectorUacName}},
    };
    JsonValue units = JsonValue::Array();
    for (const UnitControls& u : used) {
        const int address = device.UnitAddress(*u.unit);
        JsonValue controls = JsonValue::Object();
        std::string sizes;
        for (uint32_t selector : u.selectors) {
            // A negative address means the unit was not found; its controls are then not asked for
            // and count as size 0. A size of 0 becomes null in JSON and "-" in the text, so
            // selector 3 reads " 3:64" with a length of 64 and " 3:-" without one.
            const uint32_t size = address < 0 ? 0 : device.ControlSize(*u.unit, selector);
            controls.Set(std::to_string(selector), size ? JsonValue(size) : JsonValue());
            sizes += " " + std::to_string(selector) + ":" + (size ? std::to_string(size) : "-");
        }
        units.Push(JsonValue::Object()
                       .Set("unit", u.unit->name)
                       .Set("guid", GuidText(u.unit->guid))
                       .Set("address", address < 0 ? JsonValue() : JsonValue(address))
                       .Set("controls", std::move(controls)));
        lines.push_back(std::string("    ") + u.unit->name + " unit " + GuidText(u.unit->guid) +
                        " at " + (address < 0 ? std::string("-") : std::to_string(address)) +
                        ", control lengths" + sizes);
    }
    return units;
}

class Report final : public CliCommandOf<ReportOptions> {
  public:
    Report()
        : CliCommandOf<ReportOptions>(
              CommandDeclaration("report")
                  .Usage("[-o FILE]")
                  .Summary("write a report for support: program, cameras, recent history")
                  .Details("The program and platform, every camera with its ids, names,\n"
                           "versions, extension units and control lengths, and the last 20 lines\n"
                           "of the history. No user name, environment or folder paths.")
                  .Example("camflash report -o camflash-report.txt\ncamflash --json report")
                  .Options({{"--output", 'o', ValueKind::Required, "FILE",
                             "write the report into FILE (replaced safely) instead of stdout",
                             StoreInto<ReportOptions>([](const std::string& v, ReportOptions& o) {
                                 // Execute takes an empty output as "no -o given" and prints to
                                 // stdout, so an empty name must be refused here. A returned
                                 // message refuses the value; an empty one accepts it.
                                 if (v.empty()) return std::string("--output needs a FILE");
                                 o.output = v;
                                 return std::string();
                             })}})) {}
    int Execute(CliSession& s, const ReportOptions& o) const override;
};

// Gathers everything twice, as rows in `text` and as JSON in `doc`, and picks one form only at the
// end. A new item therefore has to be added to both. Trouble with one camera or with the history
// is noted in the report and does not end it; a backend that does not open or a target that cannot
// be written does.
int Report::Execute(CliSession& s, const ReportOptions& o) const {
    std::vector<std::string> text;
    JsonValue doc = JsonValue::Object()
                        .Set("program", "camflash")
                        .Set("programVersion", ProgramVersion())
                        .Set("platform", SystemDescription());
    text.push_back(std::string("camflash ") + ProgramVersion() + " on " + SystemDescription());

    const int rc = s.OpenBackend();
    // Any value but kContinue is already the exit code. Nothing of the report has been printed by
    // then.
    if (rc != CliSession::kContinue) return rc;
    doc.Set("backend", s.backend().Name());
    text.push_back(std::string("backend: ") + s.backend().Name());

    JsonValue cameras = JsonValue::Array();
    for (size_t i = 0; i < s.table().entries.size(); ++i) {
        const DeviceEntry& e = s.table().entries[i];
        JsonValue camera = s.DeviceJson(i);
        SetUsbIdFields(camera, e.id);
        text.push_back("camera " + s.Describe(i) + " id " + Field(e.id.port) + " usb " +
                       UsbIdField(e.id) + (e.id.serial.empty() ? "" : " serial " + e.id.serial));
        // A camera that does not open keeps its place in the list, with its ids and an "error"
        // field but no names, versions or units. The loop goes on to the next one.
        if (s.device().OpenDevice(&e.id) < 0) {
            camera.Set("error", "cannot open " + e.id.node);
            text.push_back("    cannot open " + e.id.node);
            cameras.Push(std::move(camera));
            continue;
        }
        // An unreadable name is null in JSON and "-" in the text, which keeps it apart from a name
        // that was read and is empty.
        const auto uvc = ReadCameraName(s.device(), kSelectorUvcName);
        const auto uac = ReadCameraName(s.device(), kSelectorUacName);
        text.push_back("    names \"" + uvc.value_or("-") + "\", \"" + uac.value_or("-") + "\"");
        // Versions, and Units after it, also append to `text`, so the order of these calls is the
        // order of the rows under the camera.
        camera.Set("uvcName", uvc ? JsonValue(*uvc) : JsonValue())
            .Set("uacName", uac ? JsonValue(*uac) : JsonValue())
            .Set("versions", Versions(s, s.device(), text));
        camera.Set("units", Units(s.device(), text));
        // The session's one device object serves each camera in turn, so it is closed before the
        // loop opens the next.
        s.device().CloseDevice();
        cameras.Push(std::move(camera));
    }
    doc.Set("cameras", std::move(cameras));

    // The lines as they stand, the last ones of them: support reads what the program wrote,
    // not a retelling.
    std::vector<std::string> newest;
    std::string error;
    text.push_back("history (last " + std::to_string(kReportHistoryLines) + " lines):");
    const bool read = History::ForUser().ForEachLine(
        History::Order::NewestFirst,
        [&newest](const History::Line& line) {
            newest.push_back(ReportLine(line));
            // Checked after the push: the 19th line still asks for more, the 20th returns false
            // and ends the walk.
            return newest.size() < kReportHistoryLines;
        },
        &error);
    JsonValue recent = JsonValue::Array();
    // On failure, lines gathered so far are dropped and "history" stays an empty array;
    // "historyError" tells this from a history with no lines. The text in `error` is not passed
    // on.
    if (!read) {
        doc.Set("historyError", "cannot be read");
        text.push_back("    cannot be read");
    } else {
        // The lines were collected newest first; walking backwards puts them in the order they
        // were written.
        for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
            recent.Push(*it);
            text.push_back(*it);
        }
    }
    doc.Set("history", std::move(recent));

    const std::string& target = o.output;
    if (target.empty() || target == "-") {
        if (s.console().json())
            s.console().document() = std::move(doc);
        else
            for (const std::string& line : text) s.console().Print(line);
        return kExitOk;
    }
    // A file gets what the terminal would show: names and history lines cannot steer the
    // terminal that later shows the file. JSON has escapes of its own.
    std::string body;
    if (s.console().json()) {
        body = doc.Dump() + "\n";
    } else {
        for (const std::string& line : text) body += TerminalText(line) + "\n";
    }
    // The result is an errno value, 0 for success, which TargetRefusal turns into words.
    if (const int err = ReplaceFileAtomically(target, body); err != 0)
        return s.console().Fail(kExitFailed, TargetRefusal(target, err));
    s.console().Note("report written to " + target);
    // The full report is in the file, so the console's document only names it.
    s.console().document() = JsonValue::Object().Set("report", target);
    return kExitOk;
}

}  // namespace

const CliCommand& ReportCommand() {
    static const Report command;
    return command;
}

}  // namespace camflash
