// check: whether the chosen cameras already run a version, reading versions only. The detection
// rule of software deployment and the "is it done" of monitoring.
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "device/ExtensionUnitProtocol.h"
#include "upgrade/VersionText.h"

namespace camflash {

namespace {

std::string Field(const std::string& s) {
    return s.empty() ? "-" : s;
}

}  // namespace

int RunCheck(CliSession& s) {
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    CliConsole& console = s.console();
    std::vector<size_t> positions;
    if (s.line().devices.empty()) {
        // Without -d: every listed camera (those without the main unit are skipped below).
        for (size_t i = 0; i < s.table().entries.size(); ++i) positions.push_back(i);
    } else if ((rc = s.SelectSeveral(positions)) != CliSession::kContinue) {
        return rc;
    }
    const std::string expected = WithoutV(*s.line().expectVersion);

    JsonValue results = JsonValue::Array();
    size_t checked = 0, current = 0;
    for (size_t position : positions) {
        JsonValue entry = s.DeviceJson(position);
        std::string result;
        std::string shown = "-";
        bool inUse = false;
        if (s.OpenDevice(position, CliSession::Access::Read) != CliSession::kContinue) {
            result = "error";  // the reason is on stderr
        } else {
            inUse = s.device().InUse() == 1;
            DeviceInfo info;
            const Status read = s.device().ReadDeviceInfo(&info);
            if (read == StatusFromDeviceError(DeviceError::UnitNotFound)) {
                result = "skipped";
            } else if (read < 0) {
                result = "error";
                console.Note("camflash: device " + s.Describe(position) +
                             ": no answer to the version request");
            } else {
                DeviceInfo status;
                const bool statusRead = s.device().QueryStatus(&status) >= 0;
                shown = Field(info.usbVersion);
                result = SameVersion(info.usbVersion, expected) ? "current" : "outdated";
                entry.Set("usbVersion", shown)
                    .Set("status", statusRead ? status.status : -1)
                    .Set("cameraVersion", Field(status.cameraVersion))
                    .Set("cameraDate", Field(status.cameraDate))
                    .Set("afVersion", Field(status.afVersion))
                    .Set("afDate", Field(status.afDate))
                    .Set("mcuVersion", Field(status.mcuVersion))
                    .Set("mcuDate", Field(status.mcuDate));
            }
            s.device().CloseDevice();
        }
        if (result != "skipped") ++checked;
        if (result == "current") ++current;
        console.Print(s.Describe(position) + ": " + result +
                      (shown == "-" ? std::string() : " (V" + shown + ")") +
                      (inUse ? ", in use" : ""));
        entry.Set("result", result);
        if (inUse) entry.Set("inUse", true);
        results.Push(std::move(entry));
    }
    const bool allCurrent = checked > 0 && current == checked;
    console.document() = JsonValue::Object()
                             .Set("expected", expected)
                             .Set("result", allCurrent ? "current" : "outdated")
                             .Set("results", std::move(results));
    if (checked == 0)
        return console.Fail(kExitNoDevice, "no camera with the main extension unit found");
    return allCurrent ? kExitOk : kExitFailed;
}

}  // namespace camflash
