// reboot and factory-reset: a one-byte command to the camera's main extension unit.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "device/ExtensionUnitProtocol.h"
#include "device/Status.h"

namespace camflash {

namespace {

// What sets one of these commands apart from the other.
struct OneByteRequest {
    const char* name;
    const char* summary;
    const char* example;
    const char* yesHelp;   // --yes in the command's words
    uint32_t selector;     // of the main extension unit
    const char* question;  // asked before the request, followed by the camera
};

CommandDeclaration Declare(const OneByteRequest& r) {
    return CommandDeclaration(r.name)
        .Usage("[-d DEV] [--yes]")
        .Summary(r.summary)
        .Example(r.example)
        .Options({
            DeviceOption("the camera: its index as `list` prints it (from 0), its node\n"
                         "(e.g. /dev/video2), its id or serial:TEXT; needed when more\n"
                         "than one device is listed"),
            FlagOption("--yes", 'y', &DeviceChange::yes, r.yesHelp),
        });
}

// Sends a one-byte command (a single 0) on the main unit after confirmation.
class OneByteCommand final : public CliCommandOf<DeviceChange> {
  public:
    explicit OneByteCommand(const OneByteRequest& request)
        : CliCommandOf<DeviceChange>(Declare(request)), request_(request) {}

    int Execute(CliSession& s, const DeviceChange& o) const override {
        const char* command = request_.name;
        int rc = s.OpenBackend();
        if (rc != CliSession::kContinue) return rc;
        std::vector<size_t> positions;
        if ((rc = s.SelectDevices(o.device, true, positions)) != CliSession::kContinue) return rc;
        const size_t position = positions.front();
        if ((rc = s.OpenDevice(position)) != CliSession::kContinue) return rc;
        if ((rc = s.Confirm(std::string(request_.question) + " " + s.Describe(position) + "?",
                            o.yes)) != CliSession::kContinue)
            return rc;
        uint8_t zero = 0;
        const Status status = s.device().ExtensionControl(request_.selector, kSet, &zero, 1);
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
        s.console().Print(std::string(command) + (restarting
                                                      ? ": the camera is restarting"
                                                      : ": the camera accepted the request"));
        return kExitOk;
    }

  private:
    OneByteRequest request_;
};

}  // namespace

const CliCommand& RebootCommand() {
    static const OneByteCommand command({"reboot", "restart the camera",
                                         "camflash reboot -d 0 --yes",
                                         "restart it without asking (needed without a terminal)",
                                         kSelectorReboot, "Restart the camera"});
    return command;
}

const CliCommand& FactoryResetCommand() {
    static const OneByteCommand command(
        {"factory-reset", "restore the camera's factory default settings",
         "camflash factory-reset -d 0",
         "restore the defaults without asking (needed without\na terminal)",
         kSelectorFactoryDefault, "Restore the factory default settings of the camera"});
    return command;
}

}  // namespace camflash
