// recover: bring back a camera waiting in its ROM bootloader.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

// Binds FILE and the options to members of CommandLine, so parsed values land in the line of that
// run. The command object itself has no fields and can be shared, const, by whoever asks for it.
class Recover final : public CliCommand {
  public:
    Recover()
        : CliCommand(
              CommandDeclaration("recover")
                  .Usage("[-d DEV] [--yes] [--ram-only] [--wait=SECONDS] FILE")
                  .Summary("bring back a camera whose EEPROM write was cut\n"
                           "(ROM bootloader, USB 04B4:00F3)")
                  .Details("Checks FILE whole, loads it into the camera's RAM, starts it, waits\n"
                           "for the camera at the same USB port and writes FILE into its EEPROM\n"
                           "as flash does (not with --ram-only). One run at a time per USB\n"
                           "port: a second one, or a flash of the camera there, is refused as\n"
                           "busy before it sends anything.")
                  .Example("camflash recover fw.img\ncamflash recover -d 1 --yes fw.img")
                  .Positional("FILE", 1, 1, &CommandLine::file)
                  .Options({
                      DeviceOption(false,
                                   "the camera in recovery: its index within the recovery\n"
                                   "section of `list` (numbered apart from the cameras, so\n"
                                   "not flash's index), its node, its id or serial:TEXT;\n"
                                   "needed when more than one camera is in recovery"),
                      FlagOption("--yes", 'y', &CommandLine::yes,
                                 "load and write without asking (needed without a terminal)"),
                      FlagOption("--ram-only", 0, &CommandLine::ramOnly,
                                 "start the image from RAM, leave the EEPROM alone"),
                      WaitOption("bound each of the two waits for the camera (default 60 s):\n"
                                 "for it to start from RAM, and to come back after the\n"
                                 "EEPROM write; \"--wait 90\" or \"--wait=90\""),
                  })
                  .ExitIsTheCamerasState()) {}

    // Fills in only a wait that is not set yet, so "--wait 90" stays 90 while a line without the
    // option gets the default. The help above spells out "default 60 s" as plain text; a change of
    // kDefaultWaitSeconds needs a change there too.
    std::string Finish(CommandLine& line) const override {
        // recover always waits for the camera: first after the jump, then after the write.
        if (!line.waitSeconds) line.waitSeconds = kDefaultWaitSeconds;
        // No message means no objection: this step only adds a default and has nothing to refuse.
        return "";
    }
    // The work is in RunRecover, so this file needs the declarations alone.
    int Run(CliSession& session) const override { return RunRecover(session); }
};

}  // namespace

const CliCommand& RecoverCommand() {
    // Built on the first call, once even with several threads, and alive until the program ends,
    // so callers may keep the reference.
    static const Recover command;
    return command;
}

}  // namespace camflash
