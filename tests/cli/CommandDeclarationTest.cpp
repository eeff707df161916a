// The commands' declarations against themselves and against what is made or written from them:
// the parser, the help, the manual page's option lists and the bash completion. A help text, a
// manual entry or a completion that names an option the command does not take (or leaves one
// out) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/CliCommand.h"
#include "cli/CommandLine.h"

namespace camflash {
namespace {

using Names = std::set<std::string>;

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every option spelling ("-d", "--device") standing as a word of its own in `text`.
Names OptionsIn(const std::string& text) {
    static const std::regex spelling("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
    Names found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), spelling);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

// Both spellings of each option.
Names Spellings(const std::vector<CliOption>& options) {
    Names names;
    for (const CliOption& o : options) {
        names.insert(o.name);
        if (o.shortName) names.insert(std::string("-") + o.shortName);
    }
    return names;
}

Names LongNames(const std::vector<CliOption>& options) {
    Names names;
    for (const CliOption& o : options) names.insert(o.name);
    return names;
}

Names CommandNames() {
    Names names;
    for (const CliCommand* c : CliCommands()) names.insert(c->name());
    return names;
}

// An option is found by its spelling before the command is known, so every declaration of one
// name must take its value alike and have the same short form; within a command no spelling
// may stand for two options, nor shadow a global one. The one exception is pack's --version V,
// the release: after the command word a command's own declaration comes first (the parser
// tests hold it to that), so only there does it differ from the global flag.
TEST(CommandDeclarations, OneSpellingOneOption) {
    const std::set<std::pair<std::string, std::string>> ownOverGlobal = {{"pack", "--version"}};
    std::map<std::string, const CliOption*> byName;
    std::map<char, std::string> byShort;
    auto note = [&](const CliOption& o, const std::string& where) {
        SCOPED_TRACE(where + " " + o.name);
        EXPECT_FALSE(o.help.empty());
        EXPECT_TRUE(o.store);
        if (const auto [it, first] = byName.emplace(o.name, &o); !first) {
            EXPECT_EQ(it->second->shortName, o.shortName);
            EXPECT_EQ(it->second->kind, o.kind);
        }
        if (o.shortName) {
            const auto [it, first] = byShort.emplace(o.shortName, o.name);
            if (!first) {
                EXPECT_EQ(it->second, o.name) << "-" << o.shortName;
            }
        }
    };
    for (const CliOption& o : GlobalOptions()) note(o, "global");
    for (const CliCommand* c : CliCommands()) {
        Names seen = LongNames(GlobalOptions());
        for (const CliOption& o : c->declaration().options) {
            if (ownOverGlobal.count({c->name(), o.name})) {
                EXPECT_EQ(o.shortName, 0) << o.name;
                continue;
            }
            note(o, c->name());
            EXPECT_TRUE(seen.insert(o.name).second)
                << c->name() << " declares " << o.name << " twice or over a global option";
        }
    }
    EXPECT_EQ(CommandNames().size(), CliCommands().size());
}

// Every option and word a command declares fills that command's own values (a declaration that
// names another command's field is refused), and the global options fill the globals.
TEST(CommandDeclarations, OptionsFillTheirCommandsValues) {
    const std::string mismatch = "internal error";
    auto sample = [](const CliOption& o) { return o.kind == ValueKind::None ? "" : "1"; };
    CliValues foreign;
    for (const CliCommand* c : CliCommands()) {
        SCOPED_TRACE(c->name());
        std::vector<std::pair<std::string, const CliOption::Store*>> stores;
        for (const CliOption& o : c->declaration().options) stores.push_back({o.name, &o.store});
        const CliPositional& words = c->declaration().positional;
        if (words.max > 0) stores.push_back({words.name, &words.store});
        for (const auto& [name, store] : stores) {
            const CliOption* option = c->FindOption(name);
            const std::string value = option ? sample(*option) : "x";
            const auto values = c->NewValues();
            EXPECT_EQ((*store)(value, *values).find(mismatch), std::string::npos) << name;
            EXPECT_NE((*store)(value, foreign).find(mismatch), std::string::npos) << name;
        }
    }
    CliGlobals globals;
    for (const CliOption& o : GlobalOptions())
        EXPECT_EQ(o.store(sample(o), globals).find(mismatch), std::string::npos) << o.name;
    EXPECT_NE(GlobalOptions().front().store("sim", foreign).find(mismatch), std::string::npos);
}

// The usage names only options the command takes; its help lists every one of them; its
// examples are command lines the parser accepts for that very command.
TEST(CommandDeclarations, HelpAndExamplesAgreeWithTheParser) {
    for (const CliCommand* c : CliCommands()) {
        SCOPED_TRACE(c->name());
        const CommandDeclaration& d = c->declaration();
        Names takes = Spellings(d.options);
        for (const std::string& o : OptionsIn(d.usage))
            EXPECT_TRUE(takes.count(o)) << "the usage names " << o;
        if (d.positional.min > 0) {
            EXPECT_NE(std::string(d.usage).find(d.positional.name), std::string::npos);
        }
        const std::string help = CommandHelpText(c->name());
        for (const CliOption& o : d.options)
            EXPECT_NE(help.find(std::string("  ") + (o.shortName ? "-" : "") +
                                (o.shortName ? std::string(1, o.shortName) + ", " : "") + o.name),
                      std::string::npos)
                << o.name;
        for (const std::string& example : Lines(d.example)) {
            std::vector<std::string> args = Words(example);
            // Quoted words of an example ("Room 4 Camera") are one argument.
            for (size_t i = 0; i < args.size(); ++i)
                while (args[i].front() == '"' && args[i].back() != '"' && i + 1 < args.size()) {
                    args[i] += " " + args[i + 1];
                    args.erase(args.begin() + i + 1);
                }
            for (std::string& a : args)
                if (a.size() > 1 && a.front() == '"') a = a.substr(1, a.size() - 2);
            ASSERT_FALSE(args.empty());
            EXPECT_EQ(args.front(), "camflash") << example;
            args.erase(args.begin());
            const ParsedCommandLine parsed = ParseCommandLine(args);
            EXPECT_TRUE(parsed.ok) << example << ": " << parsed.error;
            EXPECT_EQ(parsed.command, c->name()) << example;
        }
    }
}

#ifdef CAMFLASH_SOURCE_DIR
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(CAMFLASH_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << path;
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A roff line as text: font changes and zero-width marks gone, "\-" a dash.
std::string Plain(std::string line) {
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\&)"), "");
    return std::regex_replace(line, std::regex(R"(\\-)"), "-");
}

// The options a section of the page lists: its entries' first lines and the labels of the
// entries within them, per entry (the first word of its first line).
std::map<std::string, Names> ManEntries(const std::string& page, const std::string& section) {
    std::map<std::string, Names> entries;
    const std::vector<std::string> lines = Lines(page);
    size_t i = 0;
    while (i < lines.size() && lines[i] != ".SH " + section) ++i;
    EXPECT_LT(i, lines.size()) << section;
    int depth = 0;
    std::string entry;
    for (++i; i < lines.size() && lines[i].rfind(".SH", 0) != 0; ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".RS", 0) == 0) ++depth;
        if (line.rfind(".RE", 0) == 0) --depth;
        if (line != ".TP" || i + 1 >= lines.size()) continue;
        const std::string label = Plain(lines[++i]);
        if (depth == 0) {
            // ".B list", ".BI inspect \" file\"", "flash [-d dev]..." or ".BI --backend ...".
            std::string first = Words(label).front();
            if (first.front() == '.') first = Words(label).at(1);
            entry = first;
            entries[entry];
        }
        for (const std::string& o : OptionsIn(label)) entries[entry].insert(o);
    }
    return entries;
}

// The options as long names, a short form through the options given; one that is not among
// them stays as it is written and so shows as a difference.
Names AsLongNames(const Names& spelled, const std::vector<CliOption>& options) {
    Names names;
    for (const std::string& s : spelled) {
        std::string name = s;
        for (const CliOption& o : options)
            if (o.shortName && s == std::string("-") + o.shortName) name = o.name;
        names.insert(name);
    }
    return names;
}

TEST(CommandDeclarations, ManualListsEachCommandsOptions) {
    const std::string page = ReadSource("doc/man/camflash.1.in");
    std::map<std::string, Names> globals = ManEntries(page, "GLOBAL OPTIONS");
    Names listedGlobals;
    for (const auto& [label, options] : globals)
        for (const std::string& o : options) listedGlobals.insert(o);
    EXPECT_EQ(AsLongNames(listedGlobals, GlobalOptions()), LongNames(GlobalOptions()));

    const std::map<std::string, Names> entries = ManEntries(page, "COMMANDS");
    Names documented;
    for (const auto& [name, options] : entries) documented.insert(name);
    EXPECT_EQ(documented, CommandNames());
    for (const CliCommand* c : CliCommands()) {
        SCOPED_TRACE(c->name());
        const auto it = entries.find(c->name());
        if (it == entries.end()) continue;
        EXPECT_EQ(AsLongNames(it->second, c->declaration().options),
                  LongNames(c->declaration().options));
    }
}

// The completion's lists: the commands, the global options, each command's options and whether
// it completes a FILE, and the options after which a value is typed.
struct Completion {
    Names commands, globals, valueOptions;
    Names skipped;  // the options whose value the search for the command steps over
    std::map<std::string, Names> options;
    Names wantImage;
};

std::string Quoted(const std::string& line, const std::string& after) {
    const size_t at = line.find(after);
    if (at == std::string::npos) return "";
    const size_t start = at + after.size();
    return line.substr(start, line.find('"', start) - start);
}

Completion ReadCompletion(const std::string& script) {
    Completion c;
    const std::vector<std::string> lines = Lines(script);
    static const std::regex label(R"(^\s*([-a-z][-a-z| ]*)\)(.*)$)");
    std::string block;  // "prev" or "command": the case statement being read
    int depth = 0;
    bool global = false;
    std::vector<std::string> current;
    for (const std::string& line : lines) {
        if (line.find("local commands=\"") != std::string::npos)
            for (const std::string& w : Words(Quoted(line, "commands=\""))) c.commands.insert(w);
        if (line.find("if [[ -z $command ]]") != std::string::npos) global = true;
        if (global && line.find("compgen -W \"") != std::string::npos) {
            for (const std::string& w : Words(Quoted(line, "compgen -W \""))) c.globals.insert(w);
            global = false;
        }
        if (line.find("((i++))") != std::string::npos) {
            std::string labels = line.substr(0, line.find(')'));
            for (char& ch : labels)
                if (ch == '|') ch = ' ';
            for (const std::string& w : Words(labels)) c.skipped.insert(w);
        }
        if (line.find("case $prev in") != std::string::npos) block = "prev";
        if (line.find("case $command in") != std::string::npos) block = "command";
        if (block.empty()) continue;
        if (line.find("case ") != std::string::npos && line.find(" in") != std::string::npos) {
            ++depth;
            continue;
        }
        if (line.find("esac") != std::string::npos && --depth == 0) {
            block.clear();
            continue;
        }
        std::smatch m;
        if (depth == 1 && std::regex_match(line, m, label)) {
            current.clear();
            std::string labels = m[1];
            for (char& ch : labels)
                if (ch == '|') ch = ' ';
            current = Words(labels);
            if (block == "prev")
                for (const std::string& w : current) c.valueOptions.insert(w);
            else
                for (const std::string& w : current) c.options[w];
        }
        if (block != "command" || depth != 1) continue;
        for (const std::string& name : current) {
            for (const std::string& w : Words(Quoted(line, "options=\"")))
                c.options[name].insert(w);
            if (line.find("wants_image=1") != std::string::npos) c.wantImage.insert(name);
        }
        if (line.find(";;") != std::string::npos) current.clear();
    }
    return c;
}

TEST(CommandDeclarations, CompletionOffersEachCommandsOptions) {
    const Completion c = ReadCompletion(ReadSource("packaging/completion/camflash.bash"));
    EXPECT_EQ(c.commands, CommandNames());
    EXPECT_EQ(c.globals, Spellings(GlobalOptions()));
    Names valueOptions, wantImage;
    for (const CliOption& o : GlobalOptions())
        if (o.kind == ValueKind::Required) valueOptions.merge(Spellings({o}));
    for (const CliCommand* command : CliCommands()) {
        SCOPED_TRACE(command->name());
        const CommandDeclaration& d = command->declaration();
        const auto it = c.options.find(command->name());
        EXPECT_EQ(it == c.options.end() ? Names() : it->second, Spellings(d.options));
        for (const CliOption& o : d.options)
            if (o.kind == ValueKind::Required) valueOptions.merge(Spellings({o}));
        if (std::string(d.positional.name) == "FILE" || std::string(d.positional.name) == "IMAGE")
            wantImage.insert(command->name());
    }
    // After these a value is typed, not a command, an option or a FILE.
    EXPECT_EQ(c.valueOptions, valueOptions);
    EXPECT_EQ(c.skipped, valueOptions);
    EXPECT_EQ(c.wantImage, wantImage);
    // Every command the completion knows is a command (a removed one left behind shows here).
    for (const auto& [name, options] : c.options) EXPECT_TRUE(CommandNames().count(name)) << name;
}
#endif

}  // namespace
}  // namespace camflash
