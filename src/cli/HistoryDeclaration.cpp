// history: the record of writes.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

// More lines than a history file of its size limit and one older generation can hold.
constexpr int kMaxHistoryCount = 1000000;

// Holds only the declaration of `history`: its help texts and its options, with the number from -n
// stored in CommandLine::count. Reading and printing the records is left to RunHistory, so texts
// can be changed here without touching that work.
class History final : public CliCommand {
  public:
    History()
        : CliCommand(
              CommandDeclaration("history")
                  .Usage("[-n N] [-d DEV]")
                  .Summary("show the record of writes (the last N; of one camera)")
                  .Details("Every write by camflash or CamFlashAgent is one line of the history,\n"
                           "newest last: $XDG_STATE_HOME/CamFlashAgent/history.jsonl\n"
                           "(~/.local/state/... by default).")
                  .Example("camflash history -n 10\ncamflash --json history -d serial:ROOM7")
                  .Options({
                      DeviceOption(false,
                                   "only the writes of this camera: its index or node as `list`\n"
                                   "prints it, or its id or serial:TEXT (also of a camera that\n"
                                   "is not connected)"),
                      WholeNumberOption("--count", 'n', "N", &CommandLine::count, 1,
                                        kMaxHistoryCount, "-n", "a count",
                                        "only the last N entries (1 to 1000000)"),
                  })) {}
    // Passes the session on and returns the result of RunHistory unchanged as the result of the
    // command.
    int Run(CliSession& session) const override { return RunHistory(session); }
};

}  // namespace

// A function-local static is built on first use and lives until the program ends, so callers may
// keep the reference.
const CliCommand& HistoryCommand() {
    static const History command;
    return command;
}

}  // namespace camflash
