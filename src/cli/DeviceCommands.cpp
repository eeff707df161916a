// list, info, reboot and factory-reset.
#include <cstdio>

#include "cli/CliTextIds.h"
#include "cli/Commands.h"
#include "cli/InfoText.h"
#include "device/CameraName.h"
#include "device/ExtensionUnitProtocol.h"
#include "device/RecoveryBackend.h"

namespace camflash {

namespace {

// A record field as JSON shows it: "-" also for a field no fill has touched.
std::string Field(const std::string& s) {
    return s.empty() ? "-" : s;
}

// An absent name becomes a default JsonValue instead of "-", so JSON can tell it from a camera
// that is really named "-".
JsonValue NameJson(const std::optional<std::string>& name) {
    return name ? JsonValue(*name) : JsonValue();
}

// Sends a one-byte command (a single 0) on the main unit after confirmation.
int RunOneByteCommand(CliSession& s, const char* command, uint32_t selector,
                      const std::string& question) {
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    if ((rc = s.SelectDevices(true, positions)) != CliSession::kContinue) return rc;
    const size_t position = positions.front();
    if ((rc = s.OpenDevice(position)) != CliSession::kContinue) return rc;
    if ((rc = s.Confirm(question + " " + s.Describe(position) + "?")) != CliSession::kContinue)
        return rc;
    uint8_t zero = 0;
    const Status status = s.device().ExtensionControl(selector, kSet, &zero, 1);
    // A camera that leaves the bus while it answers has begun what it was asked to do: the
    // restart takes it off the bus before its answer goes out.
    const bool restarting = IsDeviceGone(status);
    const bool ok = status >= 0 || restarting;
    s.console().document() = s.DeviceJson(position)
                                 .Set("command", command)
                                 .Set("result", ok ? "success" : "failure")
                                 .Set("status", static_cast<int64_t>(status));
    if (!ok) {
        s.console().Note("camflash: " + std::string(command) +
                         ": the camera refused the request: " + RequestResultText(status));
        return kExitFailed;
    }
    s.console().Print(std::string(command) + (restarting ? ": the camera is restarting"
                                                         : ": the camera accepted the request"));
    return kExitOk;
}

// Cameras waiting in their ROM bootloader, in a section of their own: they are no cameras
// until `recover` brings them back.
void ListRecovery(CliSession& s) {
    JsonValue recovery = JsonValue::Array();
    std::vector<RecoveryDevice> list;
    RecoveryBackend* backend = s.backend().recovery();
    if (backend && backend->Enumerate(list) >= 0 && !list.empty()) {
        s.console().Print(
            "cameras in recovery (ROM bootloader, USB 04B4:00F3; see camflash "
            "recover):");
        for (size_t i = 0; i < list.size(); ++i) {
            const RecoveryDevice& d = list[i];
            s.console().Print(std::to_string(i) + "  " + d.node + "  " + d.id +
                              (d.problem.empty() ? "" : "  (" + d.problem + ")"));
            JsonValue entry = JsonValue::Object()
                                  .Set("id", d.id)
                                  .Set("node", d.node)
                                  .Set("bus", d.bus)
                                  .Set("address", d.address);
            if (!d.serial.empty()) entry.Set("serial", d.serial);
            if (!d.problem.empty()) entry.Set("problem", d.problem);
            recovery.Push(std::move(entry));
        }
    }
    s.console().document().Set("recovery", std::move(recovery));
}

}  // namespace

int RunList(CliSession& s) {
    const int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    JsonValue devices = JsonValue::Array();
    for (size_t i = 0; i < s.table().entries.size(); ++i) {
        const DeviceEntry& e = s.table().entries[i];
        const bool inUse = s.StreamedElsewhere(i);
        // The serial last, in the form -d takes: a name may hold blanks, and so may a serial.
        s.console().Print(std::to_string(i) + "  " + e.id.node + "  " + Field(e.id.port) + "  " +
                          e.name + (inUse ? "  (in use)" : "") +
                          (e.id.serial.empty() ? "" : "  serial:" + e.id.serial));
        JsonValue entry = s.DeviceJson(i);
        if (inUse) entry.Set("inUse", true);
        devices.Push(std::move(entry));
    }
    if (s.table().entries.empty()) s.console().Note("no video capture devices found");
    s.console().document().Set("devices", std::move(devices));
    ListRecovery(s);
    return kExitOk;
}

int RunInfo(CliSession& s) {
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    if ((rc = s.SelectDevices(false, positions)) != CliSession::kContinue) return rc;
    return s.ReadEachDevice(positions, [&s](JsonValue& entry) {
        const DeviceIdentity id = s.device().moniker();  // the camera being read
        DeviceInfo info;
        const bool infoRead = s.device().ReadDeviceInfo(&info) >= 0;
        DeviceInfo status;
        const bool statusRead = s.device().QueryStatus(&status) >= 0;
        const auto uvc = ReadCameraName(s.device(), kSelectorUvcName);
        const auto uac = ReadCameraName(s.device(), kSelectorUacName);
        const bool inUse = s.device().InUse() == 1;

        auto line = [&](int labelId, const std::string& value) {
            s.console().Print(InfoRow(s.Text(labelId), value));
        };
        auto plain = [&](const char* label, const std::string& value) {
            s.console().Print(InfoRow(label, value));
        };
        plain("Id", Field(id.port));
        if (!id.serial.empty()) plain("Serial", id.serial);
        line(kTextUsbVersion, VersionRow(info.usbVersion, nullptr));
        line(kTextCameraVersion, VersionRow(status.cameraVersion, &status.cameraDate));
        line(kTextAfVersion, VersionRow(status.afVersion, &status.afDate));
        line(kTextMcuVersion, VersionRow(status.mcuVersion, &status.mcuDate));
        char statusText[64];
        std::snprintf(statusText, sizeof statusText, "    %-16s %s", "Status",
                      status.status < 0 ? "-" : std::to_string(status.status).c_str());
        s.console().Print(statusText);
        line(kStringUvcName, uvc ? "\"" + *uvc + "\"" : "-");
        line(kStringUacName, uac ? "\"" + *uac + "\"" : "-");
        if (inUse) plain("State", "in use (another program streams from it)");

        entry.Set("usbVersion", Field(info.usbVersion))
            .Set("status", status.status)
            .Set("cameraVersion", Field(status.cameraVersion))
            .Set("cameraDate", Field(status.cameraDate))
            .Set("afVersion", Field(status.afVersion))
            .Set("afDate", Field(status.afDate))
            .Set("mcuVersion", Field(status.mcuVersion))
            .Set("mcuDate", Field(status.mcuDate))
            .Set("uvcName", NameJson(uvc))
            .Set("uacName", NameJson(uac));
        if (inUse) entry.Set("inUse", true);
        return infoRead || statusRead || uvc || uac;
    });
}

int RunReboot(CliSession& s) {
    // The last argument is only the start of the question: RunOneByteCommand adds a space, the
    // camera's description and "?", so it must not end in punctuation.
    return RunOneByteCommand(s, "reboot", kSelectorReboot, "Restart the camera");
}

int RunFactoryReset(CliSession& s) {
    return RunOneByteCommand(s, "factory-reset", kSelectorFactoryDefault,
                             "Restore the factory default settings of the camera");
}

}  // namespace camflash
