#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/CommandOptions.h"

namespace camflash {

class CliCommand;

struct ParsedCommandLine {
    bool ok = false;
    std::string error;    // why the arguments are not usable (ok false)
    std::string command;  // the command word, once one was recognised (for the hint after an error)
    const CliCommand* chosen = nullptr;  // the command to run (ok true); none with --version
    bool version = false;                // --version: print the program version only
    CliGlobals globals;
    std::unique_ptr<CliValues> values;  // what the chosen command's options filled

    // The chosen command's values as its own type; nullptr for another type.
    template <typename T>
    const T* ValuesAs() const {
        return dynamic_cast<const T*>(values.get());
    }
};

// Parses the arguments after the program name by the commands' declarations, as getopt_long
// would: options may stand before or after the command, "-d0", "-d 0", "--device=0" and
// "--device 0" alike, short flags may be bundled ("-vy"), "--" ends the options. An unknown
// command or option is named with the nearest known one. Never throws, whatever the input.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The full --help text.
std::string UsageText();

// The help of one command (usage, options, an example); empty for a name that is no command.
std::string CommandHelpText(const std::string& command);

// The known name closest to `typed` when it is close enough to be a likely typo or an
// abbreviation, else empty.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known);

}  // namespace camflash
