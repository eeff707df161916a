// The usage and each command's help, made from the commands' declarations.
#include <algorithm>
#include <cctype>

#include "cli/CliCommand.h"
#include "cli/CommandLine.h"

namespace camflash {

namespace {

std::string OptionLabel(const CliOption& o) {
    std::string label = o.shortName ? std::string("-") + o.shortName + ", " : "";
    label += o.name;
    if (o.kind == ValueKind::Required) label += std::string(" ") + o.valueName;
    if (o.kind == ValueKind::Optional) label += std::string("[=") + o.valueName + "]";
    return label;
}

constexpr size_t kOptionColumn = 23;

// "  LABEL  text", the text's further lines under its first.
void AppendOption(std::string& out, const std::string& labelText, const std::string& text) {
    const std::string label = "  " + labelText;
    out += label;
    out += label.size() + 2 <= kOptionColumn ? std::string(kOptionColumn - label.size(), ' ')
                                             : "\n" + std::string(kOptionColumn, ' ');
    for (char c : text) {
        out += c;
        if (c == '\n') out += std::string(kOptionColumn, ' ');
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

// Each line of `text` indented by `indent` spaces.
std::string Indented(const char* text, size_t indent) {
    std::string out(indent, ' ');
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '\n') out += std::string(indent, ' ');
    }
    return out + "\n";
}

// The commands that declare `option`, in lines that fit beside the option column.
std::string TakenBy(const CliOption& option) {
    constexpr size_t kWidth = 79 - kOptionColumn;
    std::string text, row;
    for (const CliCommand* c : CliCommands()) {
        if (!c->FindOption(option.name)) continue;
        const std::string word = c->name();
        if (!row.empty() && row.size() + 2 + word.size() > kWidth) {
            text += row + ",\n";
            row.clear();
        }
        row += (row.empty() ? "" : ", ") + word;
    }
    return text + row;
}

}  // namespace

std::string UsageText() {
    std::string out =
        "usage: camflash [--backend linux|sim] [--json] [-v|--verbose] COMMAND [options]\n"
        "\n"
        "Updates the firmware of USB conference cameras and reads or changes their settings.\n"
        "\n"
        "Commands:\n";
    constexpr size_t kColumn = 27;
    for (const CliCommand* command : CliCommands()) {
        const CommandDeclaration& c = command->declaration();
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
    out +=
        "\nFirmware packages and signatures: camflash help pack shows the way from an image\n"
        "to a signed rollout (keygen, pack --sign, the trusted-keys folder, flash --all).\n";
    out += "\nOptions of every command:\n";
    for (const CliOption& o : GlobalOptions()) AppendOption(out, OptionLabel(o), o.help);
    // Each option once, with the commands that take it; what it does there is in their help.
    out += "\nOptions of the commands (camflash COMMAND --help says what they do there):\n";
    std::vector<std::string> listed;
    for (const CliCommand* command : CliCommands())
        for (const CliOption& o : command->declaration().options) {
            if (std::find(listed.begin(), listed.end(), o.name) != listed.end()) continue;
            listed.push_back(o.name);
            AppendOption(out, OptionLabel(o), TakenBy(o));
        }
    out += R"(
Exit codes:
  0  success (check: every chosen camera reports the version)
  1  the camera refused or the operation failed (with several cameras: any one of
     them; also: a camera that came back with another version than expected, a
     confirmation answered no, a camera that answered none of the requests of info
     or names, output that could not be written; check: a camera outdated or silent)
  2  usage error, or a device selection that is missing or ambiguous (also: a bad
     $CAMFLASH_BACKEND or $CAMFLASH_SIM, or a backend this build does not have)
  3  image rejected (by the boot image check or by inspect), or a firmware package:
     broken, a checksum that differs, a signature the trusted keys refuse (also: a
     raw image where trusted keys are installed)
  4  device not found or cannot be opened (for example no permission for the node)
  5  written, but a camera did not come back within the --wait time: check it before
     trying again (1 takes precedence when another camera failed)
     recover: the camera did not start after the load into its RAM, or did not come
     back after the write
)";
    return out;
}

std::string CommandHelpText(const std::string& name) {
    const CliCommand* command = FindCliCommand(name);
    if (!command) return "";
    const CommandDeclaration& c = command->declaration();
    std::string out;
    const char* prefix = "usage: ";
    for (const std::string& form : Lines(c.usage)) {
        out += prefix + std::string("camflash ") + c.name + (form.empty() ? "" : " " + form) + "\n";
        prefix = "       ";
    }
    std::string summary = c.summary;
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(summary[0]));
    out += "\n" + summary + ".\n";
    if (*c.details) out += std::string(c.details) + "\n";
    std::string own, global;
    for (const CliOption& o : c.options) AppendOption(own, OptionLabel(o), o.help);
    for (const CliOption& o : GlobalOptions()) AppendOption(global, OptionLabel(o), o.help);
    if (!own.empty()) out += "\nOptions:\n" + own;
    out += "\nOptions of every command:\n" + global;
    out += "\nExample:\n" + Indented(c.example, 2);
    return out;
}

}  // namespace camflash
