#pragma once

#include <optional>
#include <string>
#include <vector>

#include "upgrade/UploadProtocol.h"

namespace camflash {

class CliCommand;

// Everything the command line asked for, filled by the options that the command and the global
// options declare (each option says which field it fills).
struct CommandLine {
    const CliCommand* command = nullptr;  // the command to run; none with --version
    bool version = false;                 // --version: print the program version only
    std::string backend;                  // empty: $CAMFLASH_BACKEND, else linux
    bool json = false;
    bool verbose = false;
    std::optional<std::string> device;  // -d: a list index or a device node (the first one)
    // flash: every -d given, comma lists split; more than one, or --all, flashes them together.
    std::vector<std::string> devices;
    bool all = false;  // flash: every listed camera that has the main extension unit
    UploadProtocol protocol = UploadProtocol::Eeprom;
    bool yes = false;
    bool force = false;
    std::optional<int> waitSeconds;            // --wait, with its timeout
    std::optional<std::string> expectVersion;  // flash --expect-version: the USB version to end on
    bool reinstall = false;       // flash: write also a camera that reports the expected version
    std::optional<int> jobs;      // flash --jobs: at most this many cameras written at a time
    std::optional<int> waitIdle;  // flash --wait-idle: seconds to wait for a camera in use
    bool ignoreInUse = false;     // flash --ignore-in-use: write a camera in use anyway
    std::string file;
    bool ramOnly = false;  // recover: load into RAM and start, but leave the EEPROM alone
    std::optional<std::string> uvcName;
    std::optional<std::string> uacName;
    std::string helpTopic;     // help: the command whose help to show; empty: all of camflash
    std::optional<int> count;  // history -n: the last N entries
    std::string output;        // report -o: the file to write instead of stdout
};

// Whether a flash goes to several cameras at once (--all or more than one -d).
inline bool FlashesSeveral(const CommandLine& line) {
    return line.all || line.devices.size() > 1;
}

struct ParsedCommandLine {
    bool ok = false;
    std::string error;    // why the arguments are not usable (ok false)
    std::string command;  // the command word, once one was recognised (for the hint after an error)
    CommandLine line;
};

inline constexpr int kDefaultWaitSeconds = 60;
inline constexpr int kMaxWaitSeconds = 86400;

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
