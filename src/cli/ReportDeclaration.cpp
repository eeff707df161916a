// report: one document for support.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

class Report final : public CliCommand {
  public:
    Report()
        : CliCommand(
              CommandDeclaration("report")
                  .Usage("[-o FILE]")
                  .Summary("write a report for support: program, cameras, recent history")
                  .Details("The program and platform, every camera with its ids, names,\n"
                           "versions, extension units and control lengths, and the last 20 lines\n"
                           "of the history. No user name, environment or folder paths.")
                  .Example("camflash report -o camflash-report.txt\ncamflash --json report")
                  .Options({{"--output", 'o', ValueKind::Required, "FILE",
                             "write the report into FILE (replaced safely) instead of stdout",
                             [](const std::string& v, CommandLine& line) {
                                 // The returned string is the verdict on the value: a message
                                 // refuses it, an empty string accepts it. `--output=` with
                                 // nothing after it is thus turned down while the line is parsed,
                                 // and line.output stays as it was.
                                 if (v.empty()) return std::string("--output needs a FILE");
                                 line.output = v;
                                 return std::string();
                             }}})) {}
    // Hands over to RunReport, so that this file gets by without the device, history and platform
    // headers that the report itself needs.
    int Run(CliSession& session) const override { return RunReport(session); }
};

}  // namespace

const CliCommand& ReportCommand() {
    // Created on the first call and kept until exit; later calls return the same object.
    static const Report command;
    return command;
}

}  // namespace camflash
