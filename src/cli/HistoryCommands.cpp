// history and report.
#include <cstdio>
#include <cstring>

#include "cli/CliTextIds.h"
#include "cli/Commands.h"
#include "device/CameraName.h"
#include "device/DeviceMatch.h"
#include "device/ExtensionUnitProtocol.h"
#include "history/History.h"
#include "platform/File.h"
#include "platform/HostInfo.h"
#include "platform/ProgramVersion.h"

namespace camflash {

namespace {

constexpr size_t kReportHistoryLines = 20;

const std::string& Text(const JsonValue& object, const char* key) {
    static const std::string none;
    const JsonValue* v = object.Find(key);
    return v && v->isString() ? v->string() : none;
}

std::string UsbVersion(const JsonValue& object, const char* key) {
    const JsonValue* versions = object.Find(key);
    if (!versions || !versions->isObject()) return "-";
    const std::string& usb = Text(*versions, "usb");
    return usb.empty() || usb == "-" ? "-" : "V" + usb;
}

// "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}" from the GUID's bytes in memory order.
std::string GuidText(const std::array<uint8_t, 16>& g) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

std::string Dash(const std::string& s) {
    return s.empty() ? "-" : s;
}

// The versions of the open camera as `info` reads them, without the "V".
JsonValue Versions(CaptureVideo& device) {
    DeviceInfo info;
    device.ReadDeviceInfo(&info);
    DeviceInfo status;
    device.QueryStatus(&status);
    auto v = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    return JsonValue::Object()
        .Set("camera", v(status.cameraVersion))
        .Set("af", v(status.afVersion))
        .Set("mcu", v(status.mcuVersion))
        .Set("usb", v(info.usbVersion));
}

struct UnitControls {
    const ExtensionUnit* unit;
    std::vector<uint32_t> selectors;
};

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
int WantedCamera(CliSession& s, const std::vector<JsonValue>& entries, std::string& wanted) {
    const std::string& dev = *s.line().device;
    wanted = dev;
    if (dev.rfind(kSerialPrefix, 0) == 0) return CliSession::kContinue;
    if (!NamesAnIndex(dev))
        for (const JsonValue& e : entries)
            if (Text(e, "id") == dev) return CliSession::kContinue;
    if (const int rc = s.OpenBackend(); rc != CliSession::kContinue) return rc;
    const std::vector<size_t> found = MatchDevices(s.table().entries, dev);
    if (found.empty() && !NamesAnIndex(dev)) return CliSession::kContinue;
    std::vector<size_t> positions;
    if (const int rc = s.SelectDevices(true, positions); rc != CliSession::kContinue) return rc;
    const DeviceIdentity& id = s.table().entries[positions.front()].id;
    wanted = !id.port.empty() ? id.port : id.serial.empty() ? "" : kSerialPrefix + id.serial;
    return CliSession::kContinue;
}

}  // namespace

int RunHistory(CliSession& s) {
    const History history = History::ForUser();
    std::vector<std::string> lines;
    std::string error;
    if (!history.ReadLines(lines, &error))
        return s.console().Fail(kExitFailed, "history: " + error);
    std::vector<JsonValue> entries;
    size_t unreadable = 0;
    for (const std::string& line : lines) {
        JsonValue entry;
        if (!JsonValue::Parse(line, entry) || !entry.isObject()) {
            ++unreadable;
            continue;
        }
        entries.push_back(std::move(entry));
    }
    if (s.line().device) {
        std::string wanted;
        if (const int rc = WantedCamera(s, entries, wanted); rc != CliSession::kContinue) return rc;
        std::erase_if(entries, [&wanted](const JsonValue& e) {
            return !MatchesIdOrSerial(Text(e, "id"), Text(e, "serial"), wanted);
        });
    }
    if (unreadable)
        s.console().Note("camflash: history: " + std::to_string(unreadable) +
                         " line(s) that are not JSON objects left out");
    size_t first = 0;
    if (s.line().count && entries.size() > static_cast<size_t>(*s.line().count))
        first = entries.size() - static_cast<size_t>(*s.line().count);
    JsonValue list = JsonValue::Array();
    for (size_t i = first; i < entries.size(); ++i) {
        const JsonValue& e = entries[i];
        s.console().Print(Dash(Text(e, "time")) + "  " + Dash(Text(e, "id")) + "  " +
                          Dash(Text(e, "node")) + "  " + Dash(Text(e, "result")) + "  " +
                          Dash(Text(e, "file")) + "  " + UsbVersion(e, "before") + " -> " +
                          UsbVersion(e, "after"));
        list.Push(entries[i]);
    }
    if (entries.empty()) s.console().Note("no writes recorded");
    s.console().document() = JsonValue::Object().Set("entries", std::move(list));
    return kExitOk;
}

int RunReport(CliSession& s) {
    std::vector<std::string> text;
    JsonValue doc = JsonValue::Object()
                        .Set("program", "camflash")
                        .Set("programVersion", ProgramVersion())
                        .Set("platform", SystemDescription());
    text.push_back(std::string("camflash ") + ProgramVersion() + " on " + SystemDescription());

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
        if (s.device().OpenDevice(&e.id) < 0) {
            camera.Set("error", "cannot open " + e.id.node);
            text.push_back("    cannot open " + e.id.node);
            cameras.Push(std::move(camera));
            continue;
        }
        const JsonValue versions = Versions(s.device());
        const auto uvc = ReadCameraName(s.device(), kSelectorUvcName);
        const auto uac = ReadCameraName(s.device(), kSelectorUacName);
        camera.Set("uvcName", uvc ? JsonValue(*uvc) : JsonValue())
            .Set("uacName", uac ? JsonValue(*uac) : JsonValue())
            .Set("versions", versions);
        text.push_back("    names \"" + uvc.value_or("-") + "\", \"" + uac.value_or("-") +
                       "\"; versions " + versions.Dump());
        camera.Set("units", Units(s.device(), text));
        s.device().CloseDevice();
        cameras.Push(std::move(camera));
    }
    doc.Set("cameras", std::move(cameras));

    // The lines as they stand: support reads what the program wrote, not a retelling.
    std::vector<std::string> lines;
    std::string error;
    JsonValue recent = JsonValue::Array();
    text.push_back("history (last " + std::to_string(kReportHistoryLines) + " lines):");
    if (!History::ForUser().ReadLines(lines, &error)) {
        doc.Set("historyError", "cannot be read");
        text.push_back("    cannot be read");
    } else {
        const size_t first =
            lines.size() > kReportHistoryLines ? lines.size() - kReportHistoryLines : 0;
        for (size_t i = first; i < lines.size(); ++i) {
            recent.Push(lines[i]);
            text.push_back(lines[i]);
        }
    }
    doc.Set("history", std::move(recent));

    std::string body;
    if (s.console().json()) {
        body = doc.Dump() + "\n";
    } else {
        for (const std::string& line : text) body += line + "\n";
    }
    if (s.line().output.empty()) {
        if (s.console().json())
            s.console().document() = std::move(doc);
        else
            for (const std::string& line : text) s.console().Print(line);
        return kExitOk;
    }
    if (const int err = ReplaceFileAtomically(s.line().output, body); err != 0)
        return s.console().Fail(
            kExitFailed, "report: cannot write " + s.line().output + ": " + std::strerror(err));
    s.console().Note("report written to " + s.line().output);
    s.console().document() = JsonValue::Object().Set("report", s.line().output);
    return kExitOk;
}

}  // namespace camflash
