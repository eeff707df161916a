// names: read the video and audio device names, or set them.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class Names final : public CliCommand {
  public:
    Names()
        : CliCommand(
              CommandDeclaration("names")
                  .Usage("[-d DEV] [--uvc NAME] [--uac NAME] [--yes]")
                  .Summary("read the video (UVC) and audio (UAC) device names;\n"
                           "set them with --uvc and --uac")
                  .Details("A name has 1 to 32 characters, at most 64 bytes in UTF-8; the camera\n"
                           "uses a new name after it restarts.")
                  .Example("camflash names -d 0\ncamflash names -d 0 --uvc \"Room 4 Camera\" --yes")
                  .Options({
                      DeviceOption(false,
                                   "the camera: its index as `list` prints it (from 0), its node\n"
                                   "(e.g. /dev/video2), its id or serial:TEXT; needed to set\n"
                                   "names when more than one device is listed"),
                      TextOption("--uvc", 0, "NAME", &CommandLine::uvcName,
                                 "set the video device name"),
                      TextOption("--uac", 0, "NAME", &CommandLine::uacName,
                                 "set the audio device name"),
                      FlagOption("--yes", 'y', &CommandLine::yes,
                                 "set the names without asking (needed without a terminal)"),
                  })) {}
    int Run(CliSession& session) const override { return RunNames(session); }
};

}  // namespace

const CliCommand& NamesCommand() {
    static const Names command;
    return command;
}

}  // namespace camflash
