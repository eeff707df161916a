#include "cli/CommandLine.h"

#include <algorithm>
#include <cstring>

#include "cli/CliCommand.h"

namespace camflash {

namespace {

// An option as given, its value checked once the command is known.
struct GivenOption {
    const CliOption* option;  // the first declaration of its name, for how it takes its value
    std::string typed;        // as the user wrote its name: "-d" or "--device"
    std::string value;
    // Also true for an empty value after "=": "--uvc=" carries "" and does not take the next word.
    bool hasValue;
};

// Before the command is known an option is found by its spelling alone: every declaration of
// one name takes its value the same way (the declaration test holds them to it).
template <typename Match>
const CliOption* FindAnyOption(Match match) {
    for (const CliOption& o : GlobalOptions())
        if (match(o)) return &o;
    for (const CliCommand* c : CliCommands())
        for (const CliOption& o : c->declaration().options)
            if (match(o)) return &o;
    return nullptr;
}

std::vector<std::string> AllOptionNames() {
    std::vector<std::string> names;
    auto add = [&names](const CliOption& o) {
        if (std::find(names.begin(), names.end(), o.name) == names.end()) names.push_back(o.name);
    };
    for (const CliOption& o : GlobalOptions()) add(o);
    for (const CliCommand* c : CliCommands())
        for (const CliOption& o : c->declaration().options) add(o);
    return names;
}

std::string UnknownOption(const std::string& typed) {
    std::string why = "unknown option '" + typed + "'";
    // "-device" and "--dev" alike find "--device".
    const std::string bare = typed.substr(typed.find_first_not_of('-') == std::string::npos
                                              ? typed.size()
                                              : typed.find_first_not_of('-'));
    if (const std::string near = NearestName("--" + bare, AllOptionNames()); !near.empty())
        why += "; did you mean " + near + "?";
    return why;
}

// "x is not an option of reboot; flash takes it", naming every command that declares it.
std::string NotAnOptionOf(const std::string& typed, const std::string& longName,
                          const CliCommand& command) {
    std::vector<std::string> takers;
    for (const CliCommand* c : CliCommands())
        if (c->FindOption(longName)) takers.push_back(c->name());
    std::string list;
    for (size_t i = 0; i < takers.size(); ++i)
        list += (i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ") + takers[i];
    return typed + " is not an option of " + command.name() + "; " + list +
           (takers.size() > 1 ? " take it" : " takes it");
}

const CliOption* GlobalOption(const std::string& longName) {
    for (const CliOption& o : GlobalOptions())
        if (longName == o.name) return &o;
    return nullptr;
}

}  // namespace

// Returns the known name closest to `typed`, or "" when none is close enough or an abbreviation
// fits two. "rec" finds recover, while "re" fits reboot, report and recover and gets no answer.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known) {
    if (typed.empty()) return "";
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& name : known) {
        // An abbreviation of one name only is as good as a match.
        if (name.size() > typed.size() && name.compare(0, typed.size(), typed) == 0 &&
            typed.find_first_not_of('-') != std::string::npos) {
            // Distance 0 is reserved for abbreviations, so finding it here means an earlier name
            // also begins with `typed`. Suggesting either one would be a guess.
            if (bestDistance == 0) return "";  // two names start so
            best = name;
            bestDistance = 0;
            continue;
        }
        // Edit distance, with a swap of neighbours as one edit.
        const size_t n = typed.size(), m = name.size();
        // d[i][j] is the number of edits that turn the first i characters of `typed` into the
        // first j of `name`. Row 0 and column 0 are pure insertions and deletions.
        std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
        for (size_t i = 0; i <= n; ++i) d[i][0] = i;
        for (size_t j = 0; j <= m; ++j) d[0][j] = j;
        for (size_t i = 1; i <= n; ++i)
            for (size_t j = 1; j <= m; ++j) {
                // The three choices are dropping a typed character, adding one, and replacing one,
                // which costs nothing when the two are equal.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                    d[i - 1][j - 1] + (typed[i - 1] == name[j - 1] ? 0 : 1)});
                // For "flahs" against "flash" the last two letters are swapped: this takes d[3][3]
                // + 1 = 1, where two replacements would cost 2.
                if (i > 1 && j > 1 && typed[i - 1] == name[j - 2] && typed[i - 2] == name[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        const size_t distance = d[n][m] + 1;  // 0 stays for abbreviations
        // On a tie the name listed first stays, and an abbreviation already found cannot be
        // displaced, since distances here start at 1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // Up to a third of the name wrong (at least one character, at most three).
    const size_t limit = std::clamp<size_t>(best.size() / 3, 1, 3);
    // The limit is raised by one to match the shifted distances. For "flahs", best is "flash": the
    // limit is 5 / 3 = 1 and the stored distance is 2, so it is suggested. With no known names
    // bestDistance is still npos and the result is "".
    return bestDistance <= limit + 1 ? best : "";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    const CliCommand* command = nullptr;
    std::vector<std::string> positional;
    std::vector<GivenOption> given;
    bool help = false, version = false, optionsEnded = false;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return std::move(result);
    };
    auto isNumber = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!command && !optionsEnded) {
                command = FindCliCommand(arg);
                if (!command) return fail(UnknownCommandText(arg));
                result.command = command->name();
            } else {
                if (!command) return fail("a command is needed before '" + arg + "'");
                positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            // After the command word its own declaration comes first: pack's --version takes
            // the release, where the global --version is a flag.
            const CliOption* option = command ? command->FindOption(name) : nullptr;
            if (!option)
                option = FindAnyOption([&name](const CliOption& o) { return name == o.name; });
            if (!option) return fail(UnknownOption(name));
            GivenOption g{option, name, "", eq != std::string::npos};
            if (g.hasValue) g.value = arg.substr(eq + 1);
            if (option->kind == ValueKind::None && g.hasValue)
                return fail(name + " takes no value");
            if (option->kind == ValueKind::Required && !g.hasValue) {
                if (i + 1 >= args.size())
                    return fail(name + " needs a value: " + option->valueName);
                g.value = args[++i];
                g.hasValue = true;
            }
            // An optional value is taken from the next word only when that is a number, so that
            // "--wait 5 fw.img" and "--wait fw.img" both mean what they say.
            if (option->kind == ValueKind::Optional && !g.hasValue && i + 1 < args.size() &&
                isNumber(args[i + 1])) {
                g.value = args[++i];
                g.hasValue = true;
            }
            given.push_back(g);
            continue;
        }
        // Short options, bundled or not: "-vy", "-d0", "-d 0".
        for (size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            const CliOption* option = FindAnyOption(
                [letter](const CliOption& o) { return o.shortName && o.shortName == letter; });
            if (!option) return fail(UnknownOption(j == 1 ? arg : std::string("-") + letter));
            GivenOption g{option, std::string("-") + letter, "", false};
            if (option->kind != ValueKind::None) {
                if (j + 1 < arg.size()) {
                    g.value = arg.substr(j + 1);
                } else {
                    if (i + 1 >= args.size())
                        return fail(g.typed + " needs a value: " + option->valueName);
                    g.value = args[++i];
                }
                g.hasValue = true;
                j = arg.size();
            }
            given.push_back(g);
        }
    }

    for (const GivenOption& g : given) {
        if (std::strcmp(g.option->name, "--help") == 0) help = true;
        if (g.option == GlobalOption("--version")) version = true;
    }
    const CliCommand& helpCommand = HelpCommand();
    if (help) {
        // "COMMAND --help" and "help COMMAND --help" show COMMAND's help, "help --help" help's.
        std::string topic;
        if (command && command != &helpCommand) topic = command->name();
        if (command == &helpCommand) topic = positional.empty() ? "help" : positional[0];
        if (!topic.empty() && !FindCliCommand(topic)) return fail(UnknownCommandText(topic));
        result.chosen = &helpCommand;
        result.values = helpCommand.NewValues();
        if (!topic.empty()) helpCommand.declaration().positional.store(topic, *result.values);
        result.ok = true;
        return result;
    }
    if (version) {
        result.version = true;
        result.ok = true;
        return result;
    }
    if (!command) return fail("no command given");
    result.chosen = command;
    result.values = command->NewValues();
    for (const GivenOption& g : given) {
        // A global option given before the command word stays global (--version there).
        const CliOption* own = g.option == GlobalOption(g.option->name)
                                   ? nullptr
                                   : command->FindOption(g.option->name);
        CliValues& into = own ? *result.values : static_cast<CliValues&>(result.globals);
        if (!own) own = GlobalOption(g.option->name);
        if (!own) return fail(NotAnOptionOf(g.typed, g.option->name, *command));
        if (std::string why = own->store(g.value, into); !why.empty()) return fail(why);
    }
    const CliPositional& words = command->declaration().positional;
    if (positional.size() < static_cast<size_t>(words.min))
        return fail(std::string(command->name()) +
                    (std::strchr("AEIOU", words.name[0]) ? " needs an " : " needs a ") +
                    words.name);
    if (positional.size() > static_cast<size_t>(words.max))
        return fail(std::string(command->name()) + ": unexpected argument '" +
                    positional[words.max] + "'");
    if (!positional.empty())
        if (std::string why = words.store(positional[0], *result.values); !why.empty())
            return fail(why);
    if (std::string why = command->Finish(*result.values); !why.empty()) return fail(why);
    result.ok = true;
    return result;
}

}  // namespace camflash
