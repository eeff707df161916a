#pragma once

#include <optional>
#include <string>
#include <vector>

namespace camflash {

enum class CliCommand {
    Help,
    Version,
    List,
    Info,
    Flash,
    Inspect,
    Names,
    Reboot,
    FactoryReset,
    Recover
};

enum class UploadProtocol { Eeprom, Packet, Block };

// Everything the command line asked for.
struct CommandLine {
    CliCommand command = CliCommand::Help;
    std::string backend;  // empty: $CAMFLASH_BACKEND, else linux
    bool json = false;
    bool verbose = false;
    std::optional<std::string> device;  // -d: a list index or a device node (the first one)
    // flash: every -d given, comma lists split; more than one, or --all, flashes them together.
    std::vector<std::string> devices;
    bool all = false;  // flash: every listed camera that has the main extension unit
    UploadProtocol protocol = UploadProtocol::Eeprom;
    bool yes = false;
    bool force = false;
    std::optional<int> waitSeconds;  // --wait, with its timeout
    std::string file;
    bool ramOnly = false;  // recover: load into RAM and start, but leave the EEPROM alone
    std::optional<std::string> uvcName;
    std::optional<std::string> uacName;
};

// Whether a flash goes to several cameras at once (--all or more than one -d).
inline bool FlashesSeveral(const CommandLine& line) {
    return line.all || line.devices.size() > 1;
}

struct ParsedCommandLine {
    bool ok = false;
    std::string error;  // why the arguments are not usable (ok false)
    CommandLine line;
};

inline constexpr int kDefaultWaitSeconds = 60;
inline constexpr int kMaxWaitSeconds = 86400;

// Parses the arguments after the program name. Global options may stand before or after the
// command; "--" ends the options. Never throws, whatever the input.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

const char* ProtocolName(UploadProtocol protocol);

// The full --help text.
const char* UsageText();

}  // namespace camflash
