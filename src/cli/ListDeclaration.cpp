// list: the video capture devices, and the cameras waiting in their ROM bootloader.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class List final : public CliCommand {
  public:
    List()
        : CliCommand(
              CommandDeclaration("list")
                  .Summary("list the video capture devices: index, node, id,\n"
                           "name, and serial:TEXT when the camera reports one")
                  .Details("The index counts from 0 in the order of this list; -d takes it, the\n"
                           "node, the id or serial:TEXT. Cameras waiting in their ROM bootloader\n"
                           "follow in a section of their own (see recover).")
                  .Example("camflash list\ncamflash --json list")) {}
    int Run(CliSession& session) const override { return RunList(session); }
};

}  // namespace

const CliCommand& ListCommand() {
    static const List command;
    return command;
}

}  // namespace camflash
