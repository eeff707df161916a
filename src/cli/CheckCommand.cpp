// check: whether the chosen cameras already run a version, reading versions only. The detection
// rule of software deployment and the "is it done" of monitoring.
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/InfoText.h"
#include "device/ExtensionUnitProtocol.h"
#include "upgrade/VersionText.h"

namespace camflash {

namespace {

class Check final : public CliCommandOf<CheckOptions> {
  public:
    Check()
        : CliCommandOf<CheckOptions>(
              CommandDeclaration("check")
                  .Usage("--expect-version V [-d DEV...|--all]")
                  .Summary("whether the cameras report USB version V; reads only")
                  .Details("Without -d every listed camera with the main extension unit. Each\n"
                           "camera is current, outdated, error (no answer) or skipped (no main\n"
                           "unit). Exit code 0 when every chosen camera reports V, 1 when any\n"
                           "does not, 4 when no camera with the unit is found.")
                  .Example("camflash check --expect-version 2.0.16\n"
                           "camflash --json check --expect-version V2.0.16 -d 0")
                  .Options({
                      DevicesOption("a camera to read: its index as `list` prints it (from 0),\n"
                                    "its node, its id or serial:TEXT; several: -d 0 -d 2,\n"
                                    "or -d 0,2"),
                      FlagOption("--all", 0, &CheckOptions::all,
                                 "every listed camera with the main extension unit\n"
                                 "(as without -d)"),
                      ExpectVersionOption(
                          &CheckOptions::expectVersion,
                          "the USB version V (A.B.C[.D], a leading V allowed, as info\n"
                          "shows it) that each camera must report to be current"),
                  })) {}

    std::string Complete(CheckOptions& o) const override {
        if (o.all && !o.devices.empty()) return "--all and -d exclude each other";
        if (!o.expectVersion) return "check needs --expect-version VERSION";
        return "";
    }
    int Execute(CliSession& s, const CheckOptions& o) const override;
};

int Check::Execute(CliSession& s, const CheckOptions& o) const {
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    CliConsole& console = s.console();
    std::vector<size_t> positions;
    if (o.devices.empty()) {
        // Without -d: every listed camera (those without the main unit are skipped below).
        for (size_t i = 0; i < s.table().entries.size(); ++i) positions.push_back(i);
    } else if ((rc = s.SelectSeveral(o, positions)) != CliSession::kContinue) {
        return rc;
    }
    const std::string expected = WithoutV(*o.expectVersion);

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
                entry.Set("usbVersion", shown).Set("status", statusRead ? status.status : -1);
                SetVersionFields(entry, status);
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

}  // namespace

const CliCommand& CheckCommand() {
    static const Check command;
    return command;
}

}  // namespace camflash
