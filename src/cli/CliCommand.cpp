#include "cli/CliCommand.h"

#include <cctype>

#include "cli/CommandLine.h"

namespace camflash {

CliCommand::CliCommand(CommandDeclaration declaration) : declaration_(std::move(declaration)) {}

const CliOption* CliCommand::FindOption(const std::string& longName) const {
    for (const CliOption& o : declaration_.options)
        if (longName == o.name) return &o;
    return nullptr;
}

const std::vector<const CliCommand*>& CliCommands() {
    static const std::vector<const CliCommand*> commands = {
        &ListCommand(),         &InfoCommand(),   &FlashCommand(),   &InspectCommand(),
        &PackCommand(),         &KeygenCommand(), &NamesCommand(),   &RebootCommand(),
        &FactoryResetCommand(), &CheckCommand(),  &HistoryCommand(), &ReportCommand(),
        &RecoverCommand(),      &HelpCommand(),
    };
    return commands;
}

const CliCommand* FindCliCommand(const std::string& name) {
    for (const CliCommand* c : CliCommands())
        if (name == c->name()) return c;
    return nullptr;
}

const std::vector<CliOption>& GlobalOptions() {
    // --help and --version end the parse before any other option is stored.
    auto none = [](const std::string&, CliValues&) { return std::string(); };
    static const std::vector<CliOption> options = {
        {"--backend", 0, ValueKind::Required, "linux|sim",
         "device backend (default: $CAMFLASH_BACKEND, else linux)",
         StoreInto<CliGlobals>([](const std::string& v, CliGlobals& into) {
             if (v != "linux" && v != "windows" && v != "sim")
                 return "--backend: unknown backend '" + v + "'; use linux, windows or sim";
             into.backend = v;
             return std::string();
         })},
        FlagOption("--json", 0, &CliGlobals::json,
                   "print one JSON document on stdout and nothing else there"),
        FlagOption("--verbose", 'v', &CliGlobals::verbose,
                   "print every extension-unit request on stderr"),
        {"--help", 'h', ValueKind::None, "", "this text, or with a command its own help", none},
        {"--version", 0, ValueKind::None, "", "the program version", none},
    };
    return options;
}

std::string UnknownCommandText(const std::string& name) {
    std::vector<std::string> names;
    for (const CliCommand* c : CliCommands()) names.push_back(c->name());
    std::string why = "unknown command '" + name + "'";
    if (const std::string near = NearestName(name, names); !near.empty())
        why += "; did you mean " + near + "?";
    return why;
}

}  // namespace camflash
