// info: the versions and names of one camera or of every listed one.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/CliTextIds.h"
#include "cli/InfoText.h"
#include "device/CameraName.h"
#include "device/ExtensionUnitProtocol.h"

namespace camflash {

namespace {

// Keeps "no name" apart from an empty name: the first is null in JSON, the second an empty string.
JsonValue NameJson(const std::optional<std::string>& name) {
    return name ? JsonValue(*name) : JsonValue();
}

// Declares `info` with its single option -d. The choice of cameras and all reading happen in
// Execute.
class Info final : public CliCommandOf<OneDevice> {
  public:
    Info()
        : CliCommandOf<OneDevice>(
              CommandDeclaration("info")
                  .Usage("[-d DEV]")
                  .Summary("show versions and names (of every listed device without -d)")
                  .Details("Shows the camera, AF and MCU firmware versions, the USB version and\n"
                           "the video and audio device names the camera reports.")
                  .Example("camflash info -d 0\ncamflash --json info")
                  .Options(
                      {DeviceOption("the camera to read: its index as `list` prints it (from 0),\n"
                                    "its node (e.g. /dev/video2), its id or serial:TEXT;\n"
                                    "without -d every listed device is read")})) {}
    int Execute(CliSession& s, const OneDevice& o) const override;
};

// Opens the backend, picks the cameras, and lets ReadEachDevice run the function below for them.
// That function prints the rows of one camera and fills its JSON entry in the same pass.
int Info::Execute(CliSession& s, const OneDevice& o) const {
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    if ((rc = s.SelectDevices(o.device, false, positions)) != CliSession::kContinue) return rc;
    return s.ReadEachDevice(positions, o.device.has_value(), [&s](JsonValue& entry) {
        // A copy, so the identity does not depend on what the reads below do to the device object.
        const DeviceIdentity id = s.device().moniker();  // the camera being read
        DeviceInfo info;
        const bool infoRead = s.device().ReadDeviceInfo(&info) >= 0;
        DeviceInfo status;
        const bool statusRead = s.device().QueryStatus(&status) >= 0;
        const auto uvc = ReadCameraName(s.device(), kSelectorUvcName);
        const auto uac = ReadCameraName(s.device(), kSelectorUacName);
        // Only 1 counts as in use; any other answer leaves out both the row and the JSON member.
        const bool inUse = s.device().InUse() == 1;

        auto line = [&](int labelId, const std::string& value) {
            s.console().Print(InfoRow(s.Text(labelId), value));
        };
        auto plain = [&](const char* label, const std::string& value) {
            s.console().Print(InfoRow(label, value));
        };
        plain("Id", Field(id.port));
        if (!id.serial.empty()) plain("Serial", id.serial);
        plain("USB id", UsbIdField(id));
        for (const std::string& row : VersionRows(s.language(), info, status))
            s.console().Print(row);
        char statusText[64];
        // The layout is that of InfoRow: four spaces, a label padded to 16 columns, a space, the
        // value. A negative status means none was read and is shown as "-".
        std::snprintf(statusText, sizeof statusText, "    %-16s %s", "Status",
                      status.status < 0 ? "-" : std::to_string(status.status).c_str());
        s.console().Print(statusText);
        line(kStringUvcName, uvc ? "\"" + *uvc + "\"" : "-");
        line(kStringUacName, uac ? "\"" + *uac + "\"" : "-");
        if (inUse) plain("State", "in use (another program streams from it)");

        // JSON keeps the status as the plain number, so an unknown one is negative here where the
        // row has "-".
        entry.Set("usbVersion", Field(info.usbVersion)).Set("status", status.status);
        SetVersionFields(entry, status);
        entry.Set("uvcName", NameJson(uvc)).Set("uacName", NameJson(uac));
        if (inUse) entry.Set("inUse", true);
        // One successful read out of the four is enough for the camera to count as read. The rows
        // and the entry are filled in either way, with "-" or null for what is absent.
        return infoRead || statusRead || uvc || uac;
    });
}

}  // namespace

const CliCommand& InfoCommand() {
    static const Info command;
    return command;
}

}  // namespace camflash
