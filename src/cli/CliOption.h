#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/CommandLine.h"

namespace camflash {

// How an option takes its value.
enum class ValueKind {
    None,      // a flag
    Required,  // "--x V", "--x=V", "-xV", "-x V"
    Optional,  // "--x=N", or "--x N" when the next word is a whole number
};

// One option as a command (or every command) declares it: its spellings, how it takes its value,
// the help line(s) in the declaring command's own words, and how it parses and stores the value
// into the command line's fields.
struct CliOption {
    // Stores `value` (empty for a flag, or an optional value left out); returns why the value is
    // not usable, or "".
    using Store = std::function<std::string(const std::string& value, CommandLine& line)>;

    const char* name = "";  // the long form, "--device"
    char shortName = 0;     // 0: none
    ValueKind kind = ValueKind::None;
    const char* valueName = "";  // for the help and for "needs a value"
    std::string help;            // lines for the help texts
    Store store;
};

// The kinds of values, each with its own parser and range. `help` is in the declaring
// command's words.
CliOption FlagOption(const char* name, char shortName, bool CommandLine::*field, std::string help);
// A whole number from `min` to `max`; a refusal reads "LABEL: 'V' is not WHAT; use a whole
// number from MIN to MAX".
CliOption WholeNumberOption(const char* name, char shortName, const char* valueName,
                            std::optional<int> CommandLine::*field, int min, int max,
                            const char* label, const char* what, std::string help);
// --wait: seconds from 1 to kMaxWaitSeconds, kDefaultWaitSeconds when the value is left out.
CliOption WaitOption(std::string help);
// Text taken as it is (the command applies its own rules to it later).
CliOption TextOption(const char* name, char shortName, const char* valueName,
                     std::optional<std::string> CommandLine::*field, std::string help);
// -d, --device: one device; `several` also takes it repeated and as comma lists (into
// `devices`, the first one also into `device`).
CliOption DeviceOption(bool several, std::string help);
// --expect-version: A.B.C or A.B.C.D, a leading V allowed.
CliOption ExpectVersionOption(std::string help);

// Whole number in `text` from `min` to `max` (at most 9 digits, no sign).
bool ParseWholeNumber(const std::string& text, int min, int max, int& out);

}  // namespace camflash
