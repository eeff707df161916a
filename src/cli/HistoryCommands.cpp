// history and report.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/CliTextIds.h"
#include "cli/InfoText.h"
#include "device/CameraName.h"
#include "device/DeviceMatch.h"
#include "device/ExtensionUnitProtocol.h"
#include "history/History.h"
#include "platform/File.h"
#include "platform/HostInfo.h"
#include "platform/ProgramVersion.h"
#include "text/TerminalText.h"

namespace camflash {

namespace {

// The backward read stops at this count and the report's heading prints it, so the two stay in
// step.
constexpr size_t kReportHistoryLines = 20;
// The limit covers the history text alone; the mark that ReportLine appends comes on top of it.
constexpr size_t kReportLineBytes = 4096;

// Gives "" both for a missing key and for a value that is not a string, so callers test one case.
// The result is a reference into `object`, or to a static empty string that outlives the call, so
// `object` must stay alive and unchanged while the result is in use.
const std::string& Text(const JsonValue& object, const char* key) {
    static const std::string none;
    const JsonValue* v = object.Find(key);
    return v && v->isString() ? v->string() : none;
}

// `key` names an object inside the entry ("before" or "after") whose "usb" member is the version.
// "1.08" becomes "V1.08"; a missing object, an empty string and a recorded "-" all give "-", never
// "V-".
std::string UsbVersion(const JsonValue& object, const char* key) {
    const JsonValue* versions = object.Find(key);
    if (!versions || !versions->isObject()) return "-";
    const std::string& usb = Text(*versions, "usb");
    return usb.empty() || usb == "-" ? "-" : "V" + usb;
}

// "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}" from the GUID's bytes in memory order.
std::string GuidText(const std::array<uint8_t, 16>& g) {
    // Braces, 32 hex digits and 4 hyphens make 38 characters, 39 with the terminating NUL.
    char text[40];
    // The first three groups are little-endian numbers in memory, so their bytes are printed in
    // reverse; the last eight bytes are printed in order. Bytes 41 76 9E A2 04 DE E3 47 give
    // "A29E7641-DE04-47E3".
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

// Keeps a column visible when its value is empty, so that the later values of a row do not seem to
// move one place to the left.
std::string Dash(const std::string& s) {
    return s.empty() ? "-" : s;
}

// One entry as `history` lists it.
std::string Row(const JsonValue& e) {
    // A field that the entry lacks still takes its place as "-", so each row has the same six
    // columns, whatever the line recorded.
    return Dash(Text(e, "time")) + "  " + Dash(Text(e, "id")) + "  " + Dash(Text(e, "node")) +
           "  " + Dash(Text(e, "result")) + "  " + Dash(Text(e, "file")) + "  " +
           UsbVersion(e, "before") + " -> " + UsbVersion(e, "after");
}

// The versions of the open camera as `info` reads them: JSON without the "V", and `info`'s
// rows in `lines`.
JsonValue Versions(const CliSession& s, CaptureVideo& device, std::vector<std::string>& lines) {
    // Two reads fill two separate records: the USB version is taken from the first, the camera, AF
    // and MCU versions from the second. Neither result code is tested, because a field left empty
    // is shown as "-" in the rows and in the JSON alike. The camera must already be open.
    DeviceInfo info;
    device.ReadDeviceInfo(&info);
    DeviceInfo status;
    device.QueryStatus(&status);
    lines.push_back(InfoRow(s.Text(kTextUsbVersion), VersionRow(info.usbVersion, nullptr)));
    lines.push_back(
        InfoRow(s.Text(kTextCameraVersion), VersionRow(status.cameraVersion, &status.cameraDate)));
    lines.push_back(InfoRow(s.Text(kTextAfVersion), VersionRow(status.afVersion, &status.afDate)));
    lines.push_back(
        InfoRow(s.Text(kTextMcuVersion), VersionRow(status.mcuVersion, &status.mcuDate)));
    auto v = [](const std::string& t) { return t.empty() ? std::string("-") : t; };
    return JsonValue::Object()
        .Set("camera", v(status.cameraVersion))
        .Set("af", v(status.afVersion))
        .Set("mcu", v(status.mcuVersion))
        .Set("usb", v(info.usbVersion));
}

// A history line as the report holds it: at most kReportLineBytes, cut where a character
// starts and marked, so that no line (a run of NUL bytes, say) can swell the report.
std::string ReportLine(const History::Line& line) {
    // The decision rests on `length`, the size of the whole line, which the mark also quotes. For
    // a longer line, `text` must hold at least kReportLineBytes bytes, since the loop below looks
    // at the byte at that position.
    if (line.length <= kReportLineBytes) return line.text;
    size_t cut = kReportLineBytes;
    // In UTF-8, bytes of the form 10xxxxxx continue a character, and a character has at most four
    // bytes, so three steps back are enough to reach its start. If a three-byte character begins
    // at 4094, the cut goes from 4096 to 4095 to 4094 and the whole character is dropped. The step
    // limit also stops the search in text that is not UTF-8.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<uint8_t>(line.text[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    return line.text.substr(0, cut) + " [cut: " + std::to_string(line.length) + " bytes in all]";
}

// Why the report cannot go to `path`, in words that say what to give instead.
std::string TargetRefusal(const std::string& path, int err) {
    std::string why;
    // `err` is the errno value that ReplaceFileAtomically returned. The three named cases concern
    // what already stands at the path, so they end with the hint about -o. Every other error
    // returns early with the system's own words, as another kind of name would not obviously help.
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
            return "report: cannot write " + path + ": " + std::strerror(err);
    }
    return "report: cannot write " + path + ": " + why +
           "; -o takes a regular file or a new name (- for stdout)";
}

// Pairs an extension unit with the selectors to measure. The unit is only pointed to, so it must
// outlive this record, as the constants used in Units do; the selectors are reported in the order
// given here.
struct UnitControls {
    const ExtensionUnit* unit;
    std::vector<uint32_t> selectors;
};

// Asks the open camera for the address of each unit and the length of each of its controls. The
// same findings are returned as JSON and appended to `lines`, so a change to one form usually
// needs the same change in the other.
JsonValue Units(CaptureVideo& device, std::vector<std::string>& lines) {
    const UnitControls used[] = {
        {&kMainUnit,
         {kSelectorDeviceInfo, kSelectorUploadCommand, kSelectorBlock, kSelectorPacket,
          kSelectorFactoryDefault, kSelectorEeprom, kSelectorReboot}},
        {&kNamingUnit, {kSelectorUvcName, kSelectorUacName}},
    };
    JsonValue units = JsonValue::Array();
    for (const UnitControls& u : used) {
        // A negative address means the camera gave none for this unit. The unit is still listed,
        // with null in JSON and "-" in the text.
        const int address = device.UnitAddress(*u.unit);
        JsonValue controls = JsonValue::Object();
        std::string sizes;
        for (uint32_t selector : u.selectors) {
            // Without an address the camera is not asked at all. Size 0 stands for "no length
            // known" and is written as null or "-", so a reader never sees a length of 0. A
            // 16-byte control with selector 5 gives "5": 16 in JSON and " 5:16" in the row.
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

// The camera a history -d names, as its lines record it. A lasting name (an id a line holds,
// or "serial:TEXT") stands as it is, so that a camera that is not connected can still be named;
// an index or a node names a listed camera, whose id (or, without one, serial number) the lines
// are then matched by. A name that the listing does not know either is an id without records.
int WantedCamera(CliSession& s, const History& history, const std::optional<std::string>& device,
                 std::string& wanted) {
    // The caller must have checked that -d was given, as the optional is read without a test.
    const std::string& dev = *device;
    wanted = dev;
    if (dev.rfind(kSerialPrefix, 0) == 0) return CliSession::kContinue;
    // An index is a position in the present listing and not a name that lasts, so the history is
    // not searched for it.
    if (!NamesAnIndex(dev)) {
        bool recorded = false;
        history.ForEachLine(
            History::Order::NewestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                // A line that is not held whole cannot be parsed, so that is tested first. The
                // search stops at the first match, which leaves `recorded` true; otherwise it
                // holds the false result of the last line.
                recorded = line.whole() && JsonValue::Parse(line.text, entry) && entry.isObject() &&
                           Text(entry, "id") == dev;
                return !recorded;
            },
            nullptr);
        // A recorded id settles the matter before the backend is opened, so this path needs no
        // camera and no listing.
        if (recorded) return CliSession::kContinue;
    }
    // From here on the name has to be looked up among the connected cameras, and a backend that
    // does not open ends the command with its code.
    if (const int rc = s.OpenBackend(); rc != CliSession::kContinue) return rc;
    const std::vector<size_t> found = MatchDevices(s.table().entries, dev);
    // Only names that are not an index may stay unmatched; `wanted` then still holds the text as
    // given. An index without a match goes on to SelectDevices, so that its return code decides.
    if (found.empty() && !NamesAnIndex(dev)) return CliSession::kContinue;
    std::vector<size_t> positions;
    if (const int rc = s.SelectDevices(device, true, positions); rc != CliSession::kContinue)
        return rc;
    // Relies on SelectDevices leaving at least one position whenever it returns kContinue.
    const DeviceIdentity& id = s.table().entries[positions.front()].id;
    // The id wins over the serial number. A camera with serial number ROOM7 and no id gives
    // kSerialPrefix followed by "ROOM7"; one with neither gives an empty string.
    wanted = !id.port.empty() ? id.port : id.serial.empty() ? "" : kSerialPrefix + id.serial;
    return CliSession::kContinue;
}

// More lines than a history file of its size limit and one older generation can hold.
constexpr int kMaxHistoryCount = 1000000;

// Declares the `history` command. The parsed -n and -d arrive in Execute as HistoryOptions; the
// object itself holds no state of its own, so one constant instance serves every call.
class ShowHistory final : public CliCommandOf<HistoryOptions> {
  public:
    ShowHistory()
        : CliCommandOf<HistoryOptions>(
              CommandDeclaration("history")
                  .Usage("[-n N] [-d DEV]")
                  .Summary("show the record of writes (the last N; of one camera)")
                  .Details("Every write by camflash or CamFlashAgent is one line of the history,\n"
                           "newest last: $XDG_STATE_HOME/CamFlashAgent/history.jsonl\n"
                           "(~/.local/state/... by default).")
                  .Example("camflash history -n 10\ncamflash --json history -d serial:ROOM7")
                  .Options({
                      DeviceOption("only the writes of this camera: its index or node as `list`\n"
                                   "prints it, or its id or serial:TEXT (also of a camera that\n"
                                   "is not connected)"),
                      WholeNumberOption("--count", 'n', "N", &HistoryOptions::count, 1,
                                        kMaxHistoryCount, "-n", "a count",
                                        "only the last N entries (1 to 1000000)"),
                  })) {}
    int Execute(CliSession& s, const HistoryOptions& o) const override;
};

// Settles first which camera is meant, then walks the history once. With -n it reads backwards and
// can stop early; without it, it reads forwards to the end. Both ways print the oldest chosen
// entry first.
int ShowHistory::Execute(CliSession& s, const HistoryOptions& o) const {
    const History history = History::ForUser();
    const bool json = s.console().json();
    std::string wantedCamera;
    if (o.device)
        if (const int rc = WantedCamera(s, history, o.device, wantedCamera);
            rc != CliSession::kContinue)
            return rc;
    // Counts only the lines the walk visits, so with -n older unreadable lines are not included.
    size_t unreadable = 0;
    // The entry on `line` when it is one of those asked for.
    auto wanted = [&](const History::Line& line, JsonValue& entry) {
        // This comes before the camera filter: an unreadable line cannot be tied to a camera, so
        // it is counted with -d too.
        if (!line.whole() || !JsonValue::Parse(line.text, entry) || !entry.isObject()) {
            ++unreadable;
            return false;
        }
        return !o.device ||
               MatchesIdOrSerial(Text(entry, "id"), Text(entry, "serial"), wantedCamera);
    };
    // Rows are printed as they are read and the document keeps entries as text, so that a
    // large history is never held as a tree.
    JsonValue list = JsonValue::Array();
    size_t shown = 0;
    // The entry is turned into text only for JSON output; otherwise a null value takes its place
    // in the pair and is never stored in the list.
    auto keep = [json](const JsonValue& entry) {
        return json ? JsonValue::Written(entry) : JsonValue();
    };
    auto show = [&](const std::string& row, JsonValue written) {
        s.console().Print(row);
        if (json) list.Push(std::move(written));
        ++shown;
    };
    std::string error;
    bool read;
    // The option accepts 1 as its lowest value, which matters because the callback below tests the
    // count only after adding an entry.
    if (o.count) {
        // From the end, until there are enough.
        const size_t count = static_cast<size_t>(*o.count);
        std::vector<std::pair<std::string, JsonValue>> newest;
        read = history.ForEachLine(
            History::Order::NewestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                if (wanted(line, entry)) newest.emplace_back(Row(entry), keep(entry));
                // Only wanted entries count towards the limit, so with -d the walk may pass many
                // lines of other cameras. With -n 2 and entries A, B, C from old to new, it takes
                // C and B, stops, and the loop below prints B and then C.
                return newest.size() < count;
            },
            &error);
        // Rows are held back until the read has succeeded, so a failed read with -n prints none.
        // In the forward walk, rows may already be out when the failure is found.
        if (read)
            for (auto it = newest.rbegin(); it != newest.rend(); ++it)
                show(it->first, std::move(it->second));
    } else {
        read = history.ForEachLine(
            History::Order::OldestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                if (wanted(line, entry)) show(Row(entry), keep(entry));
                return true;
            },
            &error);
    }
    // A failed read leaves before the document is filled, so no partial list of entries is stored
    // as a result.
    if (!read) return s.console().Fail(kExitFailed, "history: " + error);
    if (unreadable)
        s.console().Note("camflash: history: " + std::to_string(unreadable) +
                         " line(s) that are not JSON objects left out");
    // Also reached when the history has entries but none of the chosen camera. An empty result is
    // still a success.
    if (shown == 0) s.console().Note("no writes recorded");
    s.console().document() = JsonValue::Object().Set("entries", std::move(list));
    return kExitOk;
}

// Declares the `report` command. Execute does all the work with the session it is given, and the
// object keeps nothing between calls.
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
                                 // An empty name is turned down here because Execute takes an
                                 // empty `output` to mean that -o was not given, and would write
                                 // to stdout. The returned string is the error message, empty when
                                 // the value is accepted.
                                 if (v.empty()) return std::string("--output needs a FILE");
                                 o.output = v;
                                 return std::string();
                             })}})) {}
    int Execute(CliSession& s, const ReportOptions& o) const override;
};

// Builds the report twice side by side, as the tree `doc` and as the lines in `text`, and delivers
// one of them at the end. Anything added to the report has to go into both.
int Report::Execute(CliSession& s, const ReportOptions& o) const {
    std::vector<std::string> text;
    JsonValue doc = JsonValue::Object()
                        .Set("program", "camflash")
                        .Set("programVersion", ProgramVersion())
                        .Set("platform", SystemDescription());
    text.push_back(std::string("camflash ") + ProgramVersion() + " on " + SystemDescription());

    // Without a backend there is no report at all, not even the program and platform gathered so
    // far.
    const int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    doc.Set("backend", s.backend().Name());
    text.push_back(std::string("backend: ") + s.backend().Name());

    JsonValue cameras = JsonValue::Array();
    for (size_t i = 0; i < s.table().entries.size(); ++i) {
        const DeviceEntry& e = s.table().entries[i];
        JsonValue camera = s.DeviceJson(i);
        text.push_back("camera " + s.Describe(i) + " id " + Dash(e.id.port) +
                       (e.id.serial.empty() ? "" : " serial " + e.id.serial));
        // A camera that does not open stays in the report with an error in place of its details.
        // The `continue` also passes over CloseDevice, as there is nothing to close.
        if (s.device().OpenDevice(&e.id) < 0) {
            camera.Set("error", "cannot open " + e.id.node);
            text.push_back("    cannot open " + e.id.node);
            cameras.Push(std::move(camera));
            continue;
        }
        // A name that could not be had is null in JSON and "-" in the text.
        const auto uvc = ReadCameraName(s.device(), kSelectorUvcName);
        const auto uac = ReadCameraName(s.device(), kSelectorUacName);
        text.push_back("    names \"" + uvc.value_or("-") + "\", \"" + uac.value_or("-") + "\"");
        // Versions and Units append their rows to `text` while they build their JSON, so the order
        // of these calls is the order of the rows: names, versions, units.
        camera.Set("uvcName", uvc ? JsonValue(*uvc) : JsonValue())
            .Set("uacName", uac ? JsonValue(*uac) : JsonValue())
            .Set("versions", Versions(s, s.device(), text));
        camera.Set("units", Units(s.device(), text));
        // The session has one device object for all cameras, so this one is closed before the next
        // turn opens another.
        s.device().CloseDevice();
        cameras.Push(std::move(camera));
    }
    doc.Set("cameras", std::move(cameras));

    // The lines as they stand, the last ones of them: support reads what the program wrote,
    // not a retelling.
    std::vector<std::string> newest;
    std::string error;
    text.push_back("history (last " + std::to_string(kReportHistoryLines) + " lines):");
    // Reads from the end, so only the last lines are visited however long the history is. No line
    // is parsed, so a damaged one appears in the report as well.
    const bool read = History::ForUser().ForEachLine(
        History::Order::NewestFirst,
        [&newest](const History::Line& line) {
            newest.push_back(ReportLine(line));
            return newest.size() < kReportHistoryLines;
        },
        &error);
    JsonValue recent = JsonValue::Array();
    // An unreadable history does not fail the report, because the camera details are still of use.
    // The JSON then has "historyError" beside an empty "history" array.
    if (!read) {
        doc.Set("historyError", "cannot be read");
        text.push_back("    cannot be read");
    } else {
        // The lines were collected newest first; walking back over them restores the order of the
        // history.
        for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
            recent.Push(*it);
            text.push_back(*it);
        }
    }
    doc.Set("history", std::move(recent));

    const std::string& target = o.output;
    // No -o and "-o -" both mean stdout, so a file named "-" has to be given with a folder, as
    // "./-".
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
    // The body is complete before the target is touched. On failure the document is left unset and
    // the error code is put into words by TargetRefusal.
    if (const int err = ReplaceFileAtomically(target, body); err != 0)
        return s.console().Fail(kExitFailed, TargetRefusal(target, err));
    s.console().Note("report written to " + target);
    // The report itself went into the file, so the command's own document names only where it is.
    s.console().document() = JsonValue::Object().Set("report", target);
    return kExitOk;
}

}  // namespace

// The command is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const CliCommand& HistoryCommand() {
    static const ShowHistory command;
    return command;
}

// Like HistoryCommand, hands out one shared instance that is built on first use.
const CliCommand& ReportCommand() {
    static const Report command;
    return command;
}

}  // namespace camflash
