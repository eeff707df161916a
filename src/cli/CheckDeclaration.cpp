// check: whether the cameras report a USB version; reads only.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class Check final : public CliCommand {
  public:
    Check()
        : CliCommand(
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
                      DeviceOption(true,
                                   "a camera to read: its index as `list` prints it (from 0),\n"
                                   "its node, its id or serial:TEXT; several: -d 0 -d 2,\n"
                                   "or -d 0,2"),
                      FlagOption("--all", 0, &CommandLine::all,
                                 "every listed camera with the main extension unit\n"
                                 "(as without -d)"),
                      ExpectVersionOption(
                          "the USB version V (A.B.C[.D], a leading V allowed, as info\n"
                          "shows it) that each camera must report to be current"),
                  })) {}

    std::string Finish(CommandLine& line) const override {
        if (line.all && !line.devices.empty()) return "--all and -d exclude each other";
        if (!line.expectVersion) return "check needs --expect-version VERSION";
        return "";
    }
    int Run(CliSession& session) const override { return RunCheck(session); }
};

}  // namespace

const CliCommand& CheckCommand() {
    static const Check command;
    return command;
}

}  // namespace camflash
