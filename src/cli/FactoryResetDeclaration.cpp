// factory-reset: a one-byte command to the camera's main extension unit.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class FactoryReset final : public CliCommand {
  public:
    FactoryReset()
        : CliCommand(
              CommandDeclaration("factory-reset")
                  .Usage("[-d DEV] [--yes]")
                  .Summary("restore the camera's factory default settings")
                  .Example("camflash factory-reset -d 0")
                  .Options({
                      DeviceOption(false,
                                   "the camera: its index as `list` prints it (from 0), its node\n"
                                   "(e.g. /dev/video2), its id or serial:TEXT; needed when more\n"
                                   "than one device is listed"),
                      FlagOption("--yes", 'y', &CommandLine::yes,
                                 "restore the defaults without asking (needed without\n"
                                 "a terminal)"),
                  })) {}
    int Run(CliSession& session) const override { return RunFactoryReset(session); }
};

}  // namespace

const CliCommand& FactoryResetCommand() {
    static const FactoryReset command;
    return command;
}

}  // namespace camflash
