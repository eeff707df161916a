#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliOption.h"
#include "cli/CommandOptions.h"

namespace camflash {

class CliSession;

// The words after the options: a FILE, or help's COMMAND.
struct CliPositional {
    const char* name = "";  // for "needs a NAME"
    int min = 0, max = 0;
    CliOption::Store store;  // puts the word into the command's values
};

// Everything a command says about itself; its help, the usage's row and what the parser
// accepts for it are made from this. Declared as CommandDeclaration("name").Summary(...)...
struct CommandDeclaration {
    explicit CommandDeclaration(const char* commandName) : name(commandName) {}
    // What follows "camflash NAME"; lines after the first are alternatives.
    CommandDeclaration& Usage(const char* text) { return usage = text, *this; }
    // One line (or two), for the command list.
    CommandDeclaration& Summary(const char* text) { return summary = text, *this; }
    // More for the command's own help.
    CommandDeclaration& Details(const char* text) { return details = text, *this; }
    // Lines of examples, each a whole command line ("camflash --json NAME ...") for NAME.
    CommandDeclaration& Example(const char* text) { return example = text, *this; }
    template <typename T>
    CommandDeclaration& Positional(const char* word, int min, int max, std::string T::*field) {
        positional = {word, min, max, StoreInto<T>([field](const std::string& v, T& into) {
                          into.*field = v;
                          return std::string();
                      })};
        return *this;
    }
    // Its own options; the global ones come on top.
    CommandDeclaration& Options(std::vector<CliOption> list) {
        return options = std::move(list), *this;
    }
    // The exit code reports the state of the camera, so output lost at the end does not
    // change it.
    CommandDeclaration& ExitIsTheCamerasState() { return exitIsTheCamerasState = true, *this; }

    const char* name;
    const char* usage = "";
    const char* summary = "";
    const char* details = "";
    const char* example = "";
    CliPositional positional;
    std::vector<CliOption> options;
    bool exitIsTheCamerasState = false;
};

// One camflash command: its declaration, the values its options fill, the rules between its
// options, and its run. A command derives from CliCommandOf<its values>.
class CliCommand {
  public:
    virtual ~CliCommand() = default;
    CliCommand(const CliCommand&) = delete;
    CliCommand& operator=(const CliCommand&) = delete;

    const CommandDeclaration& declaration() const { return declaration_; }
    const char* name() const { return declaration_.name; }
    // Its own declaration of `longName`, or nullptr.
    const CliOption* FindOption(const std::string& longName) const;

    // Empty values of the command's own type, for its options to fill.
    virtual std::unique_ptr<CliValues> NewValues() const = 0;
    // Rules that span options (or fill defaults), once every option and positional word is
    // stored in `values` (made by NewValues): "" or why the line is not usable.
    virtual std::string Finish(CliValues& values) const = 0;
    // The process exit code; leaves its JSON document in the session's console.
    virtual int Run(CliSession& session, const CliValues& values) const = 0;

  protected:
    explicit CliCommand(CommandDeclaration declaration);

  private:
    CommandDeclaration declaration_;
};

// A command whose options fill `Values`.
template <typename Values>
class CliCommandOf : public CliCommand {
  public:
    std::unique_ptr<CliValues> NewValues() const final { return std::make_unique<Values>(); }
    std::string Finish(CliValues& values) const final {
        return Complete(static_cast<Values&>(values));
    }
    int Run(CliSession& session, const CliValues& values) const final {
        return Execute(session, static_cast<const Values&>(values));
    }

  protected:
    using CliCommand::CliCommand;
    // Rules that span options, or defaults: "" or why the line is not usable.
    virtual std::string Complete(Values&) const { return ""; }
    virtual int Execute(CliSession& session, const Values& values) const = 0;
};

// Every command, in the order of the usage.
const std::vector<const CliCommand*>& CliCommands();
const CliCommand* FindCliCommand(const std::string& name);
// Options every command takes (--backend, --json, -v, --help, --version).
const std::vector<CliOption>& GlobalOptions();

// "unknown command 'x'", with the nearest command's name when one is near.
std::string UnknownCommandText(const std::string& name);

// The commands, each in its own NameCommand.cpp (reboot and factory-reset share one).
const CliCommand& ListCommand();
const CliCommand& InfoCommand();
const CliCommand& FlashCommand();
const CliCommand& InspectCommand();
const CliCommand& PackCommand();
const CliCommand& KeygenCommand();
const CliCommand& NamesCommand();
const CliCommand& RebootCommand();
const CliCommand& FactoryResetCommand();
const CliCommand& CheckCommand();
const CliCommand& HistoryCommand();
const CliCommand& ReportCommand();
const CliCommand& RecoverCommand();
const CliCommand& HelpCommand();

}  // namespace camflash
