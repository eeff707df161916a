#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "upgrade/VersionText.h"

namespace camflash {

namespace {

// One row per command. Its options are the rows of kOptions that name it; its help is built
// from both tables, so a new command is one row here and its name in the options it takes.
struct CommandSpec {
    const char* name;
    CliCommand command;
    int minArgs, maxArgs;  // positional arguments (FILE, or help's COMMAND)
    bool several;          // -d may repeat and take comma lists (flash on several cameras)
    const char* usage;     // what follows "camflash NAME"; lines after the first are alternatives
    const char* summary;   // one line, for the command list
    const char* details;   // more for the command's own help, or ""
    const char* example;   // lines of examples
};

const CommandSpec kCommands[] = {
    {"list", CliCommand::List, 0, 0, false, "", "list the video capture devices: index, node, name",
     "The index counts from 0 in the order of this list; -d takes it, or the node.",
     "camflash list\ncamflash --json list"},
    {"info", CliCommand::Info, 0, 0, false, "[-d DEV]",
     "show versions and names (of every listed device without -d)",
     "Shows the camera, AF and MCU firmware versions, the USB version and the video and audio\n"
     "device names the camera reports.",
     "camflash info -d 0\ncamflash --json info"},
    {"flash", CliCommand::Flash, 1, 1, true,
     "[-d DEV] [--protocol P] [--yes] [--force] [--wait[=SECONDS]] FILE\n"
     "--all | -d DEV -d DEV... | -d DEV,DEV... [--jobs N] [options] FILE",
     "write the boot image FILE to the camera (or to several at once)",
     "Checks FILE as inspect does, asks for confirmation, writes it and reports the camera's\n"
     "answer. With --all or several cameras they are written together; with --all every listed\n"
     "camera that has the main extension unit. With --expect-version a camera that reports V\n"
     "already is left alone (result current), and every written camera must come back with V.",
     "camflash flash -d 0 --wait fw.img\ncamflash flash --all --yes --wait 120 fw.img\n"
     "camflash flash --all --yes --expect-version 2.0.16 fw.img\n"
     "camflash flash --all --yes --jobs 4 --wait fw.img"},
    {"inspect", CliCommand::Inspect, 1, 1, false, "FILE", "check a boot image without a camera",
     "Reads FILE as a boot image and lists its header, sections, entry point and checksum, and\n"
     "every problem it finds. Exit code 3 when it finds any.",
     "camflash inspect fw.img"},
    {"names", CliCommand::Names, 0, 0, false, "[-d DEV] [--uvc NAME] [--uac NAME] [--yes]",
     "read the video (UVC) and audio (UAC) device names;\nset them with --uvc and --uac",
     "A name has 1 to 32 characters, at most 64 bytes in UTF-8; the camera uses a new name\n"
     "after it restarts.",
     "camflash names -d 0\ncamflash names -d 0 --uvc \"Room 4 Camera\" --yes"},
    {"reboot", CliCommand::Reboot, 0, 0, false, "[-d DEV] [--yes]", "restart the camera", "",
     "camflash reboot -d 0 --yes"},
    {"factory-reset", CliCommand::FactoryReset, 0, 0, false, "[-d DEV] [--yes]",
     "restore the camera's factory default settings", "", "camflash factory-reset -d 0"},
    {"check", CliCommand::Check, 0, 0, true, "--expect-version V [-d DEV...|--all]",
     "whether the cameras report USB version V; reads only",
     "Without -d every listed camera with the main extension unit. Each camera is current,\n"
     "outdated, error (no answer) or skipped (no main unit). Exit code 0 when every chosen\n"
     "camera reports V, 1 when any does not, 4 when no camera with the unit is found.",
     "camflash check --expect-version 2.0.16\ncamflash --json check --expect-version V2.0.16 -d 0"},
    {"history", CliCommand::History, 0, 0, false, "[-n N] [-d ID|serial:TEXT]",
     "show the record of writes (the last N; of one camera)",
     "Every write by camflash or CamFlashAgent is one line of the history, newest last:\n"
     "$XDG_STATE_HOME/CamFlashAgent/history.jsonl (~/.local/state/... by default).",
     "camflash history -n 10\ncamflash --json history -d serial:ROOM7"},
    {"report", CliCommand::Report, 0, 0, false, "[-o FILE]",
     "write a report for support: program, cameras, recent history",
     "The program and platform, every camera with its ids, names, versions, extension units\n"
     "and control lengths, and the last 20 lines of the history. No user name, environment\n"
     "or folder paths.",
     "camflash report -o camflash-report.txt\ncamflash --json report"},
    {"recover", CliCommand::Recover, 1, 1, false,
     "[-d DEV] [--yes] [--ram-only] [--wait=SECONDS] FILE",
     "bring back a camera whose EEPROM write was cut\n(ROM bootloader, USB 04B4:00F3)",
     "Checks FILE whole, loads it into the camera's RAM, starts it, waits for the camera at\n"
     "the same USB port and writes FILE into its EEPROM as flash does (not with --ram-only).\n"
     "-d takes an index, node or id of the recovery list that `list` prints; --wait bounds\n"
     "each of the two waits for the camera (default 60 s).",
     "camflash recover fw.img\ncamflash recover -d 1 --yes fw.img"},
    {"help", CliCommand::Help, 0, 1, false, "[COMMAND]",
     "show this text, or the usage, options and an example\nof COMMAND", "", "camflash help flash"},
};

// How an option takes its value.
enum class ValueKind {
    None,      // a flag
    Required,  // "--x V", "--x=V", "-xV", "-x V"
    Seconds,   // optional: "--x=N", or "--x N" when the next word is a whole number
};

struct Option;
// Stores the option's value into the line; returns why the value is not usable, or "".
using StoreFn = std::string (*)(const Option& option, const std::string& value,
                                const CommandSpec& command, CommandLine& line);

struct Option {
    const char* name;  // the long form
    char shortName;    // 0: none
    ValueKind kind;
    const char* valueName;  // for the help
    const char* commands;   // the commands that take it, separated by spaces; nullptr: every one
    const char* help;       // lines for the help texts
    StoreFn store;
};

std::string StoreDevice(const Option& option, const std::string& v, const CommandSpec& command,
                        CommandLine& line) {
    const std::string name = option.name;
    if (v.empty()) return name + " needs a device: its index as list prints it, or its node";
    if (!command.several) {
        line.device = v;
        return "";
    }
    // "-d 0 -d 2" and "-d 0,2" alike; a node never contains a comma.
    for (size_t start = 0, end; start <= v.size(); start = end + 1) {
        end = v.find(',', start);
        if (end == std::string::npos) end = v.size();
        const std::string item = v.substr(start, end - start);
        if (item.empty()) return name + " " + v + ": an empty device in the list";
        line.devices.push_back(item);
    }
    line.device = line.devices.front();
    return "";
}

std::string StoreProtocol(const Option&, const std::string& v, const CommandSpec&,
                          CommandLine& line) {
    if (v == "eeprom")
        line.protocol = UploadProtocol::Eeprom;
    else if (v == "packet")
        line.protocol = UploadProtocol::Packet;
    else if (v == "block")
        line.protocol = UploadProtocol::Block;
    else
        return "--protocol: unknown protocol '" + v + "'; use eeprom, packet or block";
    return "";
}

std::string StoreBackend(const Option&, const std::string& v, const CommandSpec&,
                         CommandLine& line) {
    if (v != "linux" && v != "windows" && v != "sim")
        return "--backend: unknown backend '" + v + "'; use linux, windows or sim";
    line.backend = v;
    return "";
}

bool ParseSeconds(const std::string& text, int& out) {
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxWaitSeconds) return false;
    out = v;
    return true;
}

std::string StoreWait(const Option&, const std::string& v, const CommandSpec&, CommandLine& line) {
    int seconds = kDefaultWaitSeconds;
    if (!v.empty() && !ParseSeconds(v, seconds))
        return "--wait: '" + v + "' is not a number of seconds; use a whole number from 1 to " +
               std::to_string(kMaxWaitSeconds);
    line.waitSeconds = seconds;
    return "";
}

std::string StoreCount(const Option&, const std::string& v, const CommandSpec&, CommandLine& line) {
    int count = 0;
    if (!ParseSeconds(v, count))
        return "-n: '" + v + "' is not a count; use a whole number from 1 to " +
               std::to_string(kMaxWaitSeconds);
    line.count = count;
    return "";
}

std::string StoreJobs(const Option&, const std::string& v, const CommandSpec&, CommandLine& line) {
    int jobs = 0;
    if (!ParseSeconds(v, jobs))
        return "--jobs: '" + v + "' is not a count of cameras; use a whole number from 1 to " +
               std::to_string(kMaxWaitSeconds);
    line.jobs = jobs;
    return "";
}

std::string StoreOutput(const Option&, const std::string& v, const CommandSpec&,
                        CommandLine& line) {
    if (v.empty()) return "--output needs a FILE";
    line.output = v;
    return "";
}

std::string StoreName(const Option& option, const std::string& v, const CommandSpec&,
                      CommandLine& line) {
    (std::strcmp(option.name, "--uvc") == 0 ? line.uvcName : line.uacName) = v;
    return "";
}

std::string NoStore(const Option&, const std::string&, const CommandSpec&, CommandLine&) {
    return "";
}

#define CAMFLASH_FLAG(field)                                                                      \
    [](const Option&, const std::string&, const CommandSpec&, CommandLine& line) -> std::string { \
        line.field = true;                                                                        \
        return "";                                                                                \
    }

constexpr const char* kDeviceCommands =
    "info flash names reboot factory-reset check history recover";

std::string StoreExpectVersion(const Option&, const std::string& v, const CommandSpec&,
                               CommandLine& line) {
    if (!IsVersionText(v))
        return "--expect-version: '" + v +
               "' is not a version; use A.B.C or A.B.C.D (a leading V "
               "allowed), as info shows the USB version";
    line.expectVersion = v;
    return "";
}

// --help and --version are handled before any other option is stored.
const Option kOptions[] = {
    {"--backend", 0, ValueKind::Required, "linux|sim", nullptr,
     "device backend (default: $CAMFLASH_BACKEND, else linux)", StoreBackend},
    {"--json", 0, ValueKind::None, "", nullptr,
     "print one JSON document on stdout and nothing else there", CAMFLASH_FLAG(json)},
    {"--verbose", 'v', ValueKind::None, "", nullptr, "print every extension-unit request on stderr",
     CAMFLASH_FLAG(verbose)},
    {"--device", 'd', ValueKind::Required, "DEV", kDeviceCommands,
     "the camera: its index as `list` prints it (from 0), its node\n"
     "(e.g. /dev/video2), its id (where it is plugged in, as `list`\n"
     "prints it) or serial:TEXT; needed when more than one device is listed\n"
     "for flash, reboot, factory-reset and setting names;\n"
     "flash takes several: -d 0 -d 2, or -d 0,2",
     StoreDevice},
    {"--all", 0, ValueKind::None, "", "flash check",
     "flash, check: every listed camera with the main extension unit", CAMFLASH_FLAG(all)},
    {"--protocol", 0, ValueKind::Required, "P", "flash",
     "eeprom (default): write the image into the EEPROM;\n"
     "packet: 60-byte packets with a status poll; block: 512-byte blocks",
     StoreProtocol},
    {"--yes", 'y', ValueKind::None, "", "flash names reboot factory-reset recover",
     "do not ask for confirmation (needed without a terminal)", CAMFLASH_FLAG(yes)},
    {"--force", 0, ValueKind::None, "", "flash",
     "flash even when inspect finds problems in the image", CAMFLASH_FLAG(force)},
    {"--wait", 0, ValueKind::Seconds, "SECONDS", "flash recover",
     "after flashing, wait for the camera to restart (default 60 s)\n"
     "and print its new USB version; \"--wait 90\" or \"--wait=90\"",
     StoreWait},
    {"--expect-version", 0, ValueKind::Required, "V", "flash check",
     "flash: a camera that reports USB version V (A.B.C[.D]) already is\n"
     "not written (result current); every written camera is waited for\n"
     "and must come back with V (else result wrong-version)",
     StoreExpectVersion},
    {"--reinstall", 0, ValueKind::None, "", "flash",
     "flash: write also a camera that reports the expected version", CAMFLASH_FLAG(reinstall)},
    {"--jobs", 'j', ValueKind::Required, "N", "flash",
     "flash with several cameras: at most N written at a time (default:\n"
     "all at once); with --wait a camera's turn ends when it is back",
     StoreJobs},
    {"--ram-only", 0, ValueKind::None, "", "recover",
     "recover: start the image from RAM, leave the EEPROM alone", CAMFLASH_FLAG(ramOnly)},
    {"--uvc", 0, ValueKind::Required, "NAME", "names", "set the video device name", StoreName},
    {"--count", 'n', ValueKind::Required, "N", "history", "history: only the last N entries",
     StoreCount},
    {"--output", 'o', ValueKind::Required, "FILE", "report",
     "report: write it into FILE (replaced safely) instead of stdout", StoreOutput},
    {"--uac", 0, ValueKind::Required, "NAME", "names", "set the audio device name", StoreName},
    {"--help", 'h', ValueKind::None, "", nullptr, "this text, or with a command its own help",
     NoStore},
    {"--version", 0, ValueKind::None, "", nullptr, "the program version", NoStore},
};

#undef CAMFLASH_FLAG

bool Takes(const Option& option, const CommandSpec& command) {
    if (!option.commands) return true;
    const std::string list = std::string(" ") + option.commands + " ";
    return list.find(std::string(" ") + command.name + " ") != std::string::npos;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

std::string UnknownCommand(const std::string& name) {
    std::vector<std::string> names;
    for (const CommandSpec& c : kCommands) names.push_back(c.name);
    std::string why = "unknown command '" + name + "'";
    if (const std::string near = NearestName(name, names); !near.empty())
        why += "; did you mean " + near + "?";
    return why;
}

std::string UnknownOption(const std::string& typed) {
    std::vector<std::string> names;
    for (const Option& o : kOptions) names.push_back(o.name);
    std::string why = "unknown option '" + typed + "'";
    // "-device" and "--dev" alike find "--device".
    const std::string bare = typed.substr(typed.find_first_not_of('-') == std::string::npos
                                              ? typed.size()
                                              : typed.find_first_not_of('-'));
    if (const std::string near = NearestName("--" + bare, names); !near.empty())
        why += "; did you mean " + near + "?";
    return why;
}

// An option as given, its value checked once the command is known.
struct GivenOption {
    const Option* option;
    std::string typed;  // as the user wrote its name: "-d" or "--device"
    std::string value;
    bool hasValue;
};

std::string OptionLabel(const Option& o) {
    std::string label = o.shortName ? std::string("-") + o.shortName + ", " : "";
    label += o.name;
    if (o.kind == ValueKind::Required) label += std::string(" ") + o.valueName;
    if (o.kind == ValueKind::Seconds) label += std::string("[=") + o.valueName + "]";
    return label;
}

// "  LABEL  help", the help's further lines under its first.
void AppendOption(std::string& out, const Option& o) {
    constexpr size_t kColumn = 23;
    std::string label = "  " + OptionLabel(o);
    out += label;
    out += label.size() + 2 <= kColumn ? std::string(kColumn - label.size(), ' ')
                                       : "\n" + std::string(kColumn, ' ');
    for (const char* p = o.help; *p; ++p) {
        out += *p;
        if (*p == '\n') out += std::string(kColumn, ' ');
    }
    out += '\n';
}

std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back() += *p;
    }
    return lines;
}

// "a", "a and b", "a, b and c" from a list separated by spaces.
std::string Enumerated(const char* list) {
    const std::string text = list;
    std::vector<std::string> words;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
    }
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return out;
}

// Each line of `text` indented by `indent` spaces.
std::string Indented(const char* text, size_t indent) {
    std::string out(indent, ' ');
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '\n') out += std::string(indent, ' ');
    }
    return out + "\n";
}

}  // namespace

std::string NearestName(const std::string& typed, const std::vector<std::string>& known) {
    if (typed.empty()) return "";
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& name : known) {
        // An abbreviation of one name only is as good as a match.
        if (name.size() > typed.size() && name.compare(0, typed.size(), typed) == 0 &&
            typed.find_first_not_of('-') != std::string::npos) {
            if (bestDistance == 0) return "";  // two names start so
            best = name;
            bestDistance = 0;
            continue;
        }
        // Edit distance, with a swap of neighbours as one edit.
        const size_t n = typed.size(), m = name.size();
        std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
        for (size_t i = 0; i <= n; ++i) d[i][0] = i;
        for (size_t j = 0; j <= m; ++j) d[0][j] = j;
        for (size_t i = 1; i <= n; ++i)
            for (size_t j = 1; j <= m; ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                    d[i - 1][j - 1] + (typed[i - 1] == name[j - 1] ? 0 : 1)});
                if (i > 1 && j > 1 && typed[i - 1] == name[j - 2] && typed[i - 2] == name[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        const size_t distance = d[n][m] + 1;  // 0 stays for abbreviations
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // Up to a third of the name wrong (at least one character, at most three).
    const size_t limit = std::clamp<size_t>(best.size() / 3, 1, 3);
    return bestDistance <= limit + 1 ? best : "";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    CommandLine& line = result.line;
    const CommandSpec* spec = nullptr;
    std::vector<std::string> positional;
    std::vector<GivenOption> given;
    bool help = false, version = false, optionsEnded = false;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return result;
    };
    auto isNumber = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!spec && !optionsEnded) {
                spec = FindCommand(arg);
                if (!spec) return fail(UnknownCommand(arg));
                result.command = spec->name;
            } else {
                if (!spec) return fail("a command is needed before '" + arg + "'");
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
            const Option* option = nullptr;
            for (const Option& o : kOptions)
                if (name == o.name) option = &o;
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
            if (option->kind == ValueKind::Seconds && !g.hasValue && i + 1 < args.size() &&
                isNumber(args[i + 1])) {
                g.value = args[++i];
                g.hasValue = true;
            }
            given.push_back(g);
            continue;
        }
        // Short options, bundled or not: "-vy", "-d0", "-d 0".
        for (size_t j = 1; j < arg.size(); ++j) {
            const Option* option = nullptr;
            for (const Option& o : kOptions)
                if (o.shortName && o.shortName == arg[j]) option = &o;
            if (!option) return fail(UnknownOption(j == 1 ? arg : std::string("-") + arg[j]));
            GivenOption g{option, std::string("-") + arg[j], "", false};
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
        if (std::strcmp(g.option->name, "--version") == 0) version = true;
    }
    if (help) {
        line.command = CliCommand::Help;
        if (spec && spec->command != CliCommand::Help) line.helpTopic = spec->name;
        if (spec && spec->command == CliCommand::Help)
            line.helpTopic = positional.empty() ? "help" : positional[0];
        if (!line.helpTopic.empty() && !FindCommand(line.helpTopic))
            return fail(UnknownCommand(line.helpTopic));
        result.ok = true;
        return result;
    }
    if (version) {
        line.command = CliCommand::Version;
        result.ok = true;
        return result;
    }
    if (!spec) return fail("no command given");
    line.command = spec->command;
    for (const GivenOption& g : given) {
        if (!Takes(*g.option, *spec))
            return fail(g.typed + " is not an option of " + spec->name + "; " +
                        Enumerated(g.option->commands) +
                        (std::strchr(g.option->commands, ' ') ? " take it" : " takes it"));
        if (std::string why = g.option->store(*g.option, g.value, *spec, line); !why.empty())
            return fail(why);
    }
    if (positional.size() < static_cast<size_t>(spec->minArgs))
        return fail(std::string(spec->name) + " needs a FILE");
    if (positional.size() > static_cast<size_t>(spec->maxArgs))
        return fail(std::string(spec->name) + ": unexpected argument '" +
                    positional[spec->maxArgs] + "'");
    if (spec->command == CliCommand::Help) {
        if (!positional.empty()) {
            if (!FindCommand(positional[0])) return fail(UnknownCommand(positional[0]));
            line.helpTopic = positional[0];
        }
    } else if (spec->maxArgs) {
        if (!positional.empty()) line.file = positional[0];
    }
    // recover always waits for the camera: first after the jump, then after the write.
    if (spec->command == CliCommand::Recover && !line.waitSeconds)
        line.waitSeconds = kDefaultWaitSeconds;
    if (line.all && !line.devices.empty()) return fail("--all and -d exclude each other");
    if (line.command == CliCommand::Check && !line.expectVersion)
        return fail("check needs --expect-version VERSION");
    // A written camera is verified only once it has come back.
    if (line.expectVersion && !line.waitSeconds) line.waitSeconds = kDefaultWaitSeconds;
    result.ok = true;
    return result;
}

std::string UsageText() {
    std::string out =
        "usage: camflash [--backend linux|sim] [--json] [-v|--verbose] COMMAND [options]\n"
        "\n"
        "Updates the firmware of USB conference cameras and reads or changes their settings.\n"
        "\n"
        "Commands:\n";
    constexpr size_t kColumn = 27;
    for (const CommandSpec& c : kCommands) {
        const std::vector<std::string> forms = Lines(c.usage);
        std::string last;
        for (const std::string& form : forms) {
            out += last;
            last = std::string("  ") + c.name + (form.empty() ? "" : " " + form) + "\n";
        }
        // A short usage keeps the summary on its line.
        if (forms.size() == 1 && last.size() <= kColumn) {
            last.pop_back();
            out += last + std::string(kColumn - last.size(), ' ') +
                   Indented(c.summary, kColumn).substr(kColumn);
        } else {
            out += last + Indented(c.summary, kColumn);
        }
    }
    out += "\nOptions (camflash COMMAND --help shows those of one command):\n";
    for (const Option& o : kOptions) AppendOption(out, o);
    out += R"(
Exit codes:
  0  success (check: every chosen camera reports the version)
  1  the camera refused or the operation failed (with several cameras: any one of
     them; also: a camera that came back with another version than expected, a
     confirmation answered no, a camera that answered none of the requests of info
     or names, output that could not be written; check: a camera outdated or silent)
  2  usage error, or a device selection that is missing or ambiguous (also: a bad
     $CAMFLASH_BACKEND or $CAMFLASH_SIM, or a backend this build does not have)
  3  image rejected (by the boot image check or by inspect)
  4  device not found or cannot be opened (for example no permission for the node)
  5  written, but a camera did not come back within the --wait time: check it before
     trying again (1 takes precedence when another camera failed)
     recover: the camera did not start after the load into its RAM, or did not come
     back after the write
)";
    return out;
}

std::string CommandHelpText(const std::string& command) {
    const CommandSpec* c = FindCommand(command);
    if (!c) return "";
    std::string out;
    const char* prefix = "usage: ";
    for (const std::string& form : Lines(c->usage)) {
        out +=
            prefix + std::string("camflash ") + c->name + (form.empty() ? "" : " " + form) + "\n";
        prefix = "       ";
    }
    std::string summary = c->summary;
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(summary[0]));
    out += "\n" + summary + ".\n";
    if (*c->details) out += std::string(c->details) + "\n";
    std::string own, global;
    for (const Option& o : kOptions) {
        if (o.commands && Takes(o, *c)) AppendOption(own, o);
        if (!o.commands) AppendOption(global, o);
    }
    if (!own.empty()) out += "\nOptions:\n" + own;
    out += "\nOptions of every command:\n" + global;
    out += "\nExample:\n" + Indented(c->example, 2);
    return out;
}

}  // namespace camflash
