// help: the usage, or one command's help.
#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/CommandLine.h"

namespace camflash {

namespace {

// Turns an optional topic into help text, the general usage when it is empty, and hands that over
// as printed lines or one JSON string.
class Help final : public CliCommandOf<HelpOptions> {
  public:
    Help()
        : CliCommandOf<HelpOptions>(
              CommandDeclaration("help")
                  .Usage("[COMMAND]")
                  .Summary("show this text, or the usage, options and an example\nof COMMAND")
                  .Example("camflash help flash")
                  .Positional("COMMAND", 0, 1, &HelpOptions::topic)) {}

    std::string Complete(HelpOptions& o) const override {
        // An empty topic is valid and means the general usage; only a non-empty one must name a
        // command.
        if (!o.topic.empty() && !FindCliCommand(o.topic)) return UnknownCommandText(o.topic);
        return "";
    }

    int Execute(CliSession& session, const HelpOptions& o) const override {
        const std::string& topic = o.topic;
        const std::string usage = topic.empty() ? UsageText() : CommandHelpText(topic);
        CliConsole& console = session.console();
        if (console.json()) {
            console.document() = JsonValue::Object().Set("usage", usage);
            return kExitOk;
        }
        // Prints line by line without the breaks: "a\nb\n" gives "a" and "b", with no blank line
        // for the final break, and a last line without one ends at the text's size.
        for (size_t start = 0, end; start < usage.size(); start = end + 1) {
            end = usage.find('\n', start);
            if (end == std::string::npos) end = usage.size();
            console.Print(usage.substr(start, end - start));
        }
        return kExitOk;
    }
};

}  // namespace

const CliCommand& HelpCommand() {
    // Built on the first call; later calls return the same object.
    static const Help command;
    return command;
}

}  // namespace camflash
