// info: the versions and names of one camera or of every listed one.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

// Describes `info` for the command line: usage, help text and the -d option. The reading of
// cameras is in RunInfo, which gets the session and takes the chosen device from there.
class Info final : public CliCommand {
  public:
    Info()
        : CliCommand(
              CommandDeclaration("info")
                  .Usage("[-d DEV]")
                  .Summary("show versions and names (of every listed device without -d)")
                  .Details("Shows the camera, AF and MCU firmware versions, the USB version and\n"
                           "the video and audio device names the camera reports.")
                  .Example("camflash info -d 0\ncamflash --json info")
                  .Options(
                      {DeviceOption(false,
                                    "the camera to read: its index as `list` prints it (from 0),\n"
                                    "its node (e.g. /dev/video2), its id or serial:TEXT;\n"
                                    "without -d every listed device is read")})) {}
    // The return value of RunInfo is handed back as it is.
    int Run(CliSession& session) const override { return RunInfo(session); }
};

}  // namespace

// One shared instance, built on the first call and kept until the program ends.
const CliCommand& InfoCommand() {
    static const Info command;
    return command;
}

}  // namespace camflash
