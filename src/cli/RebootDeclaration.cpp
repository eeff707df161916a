// reboot: a one-byte command to the camera's main extension unit.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

// Holds only the declaration: the options are stored straight into the session's CommandLine, and
// Run hands over to RunReboot, which does the work and supplies the exit code. Unlike pack and
// recover it has no argument type of its own, hence CliCommand as the base and not CliCommandOf.
class Reboot final : public CliCommand {
  public:
    Reboot()
        : CliCommand(
              CommandDeclaration("reboot")
                  .Usage("[-d DEV] [--yes]")
                  .Summary("restart the camera")
                  .Example("camflash reboot -d 0 --yes")
                  .Options({
                      DeviceOption(false,
                                   "the camera: its index as `list` prints it (from 0), its node\n"
                                   "(e.g. /dev/video2), its id or serial:TEXT; needed when more\n"
                                   "than one device is listed"),
                      FlagOption("--yes", 'y', &CommandLine::yes,
                                 "restart it without asking (needed without a terminal)"),
                  })) {}
    int Run(CliSession& session) const override { return RunReboot(session); }
};

}  // namespace

const CliCommand& RebootCommand() {
    // One instance, built on first use, so the returned reference stays valid for later callers.
    static const Reboot command;
    return command;
}

}  // namespace camflash
