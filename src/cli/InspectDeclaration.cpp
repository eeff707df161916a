// inspect: check a boot image without a camera.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class Inspect final : public CliCommand {
  public:
    Inspect()
        : CliCommand(
              CommandDeclaration("inspect")
                  .Usage("FILE")
                  .Summary("check a boot image without a camera")
                  .Details("Reads FILE as a boot image and lists its header, sections, entry\n"
                           "point and checksum, and every problem it finds. Exit code 3 when it\n"
                           "finds any.")
                  .Example("camflash inspect fw.img")
                  .Positional("FILE", 1, 1, &CommandLine::file)) {}
    int Run(CliSession& session) const override { return RunInspect(session); }
};

}  // namespace

const CliCommand& InspectCommand() {
    static const Inspect command;
    return command;
}

}  // namespace camflash
