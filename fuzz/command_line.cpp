// Feeds arbitrary argument lists (the input split at zero bytes) to the camflash argument
// parser (made from the commands' declarations) and the camera name rules that `names` applies
// to its arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CommandLine.h"
#include "device/CameraName.h"

using namespace camflash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size) args.push_back(current);

    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (parsed.ok != parsed.error.empty()) std::abort();
    if (parsed.ok && parsed.line.waitSeconds &&
        (*parsed.line.waitSeconds < 0 || *parsed.line.waitSeconds > kMaxWaitSeconds))
        std::abort();
    if (parsed.ok) {
        const CommandLine& line = parsed.line;
        // A usable line runs one registered command, or prints the version.
        if (line.version == (line.command != nullptr)) std::abort();
        if (line.command && FindCliCommand(line.command->name()) != line.command) std::abort();
        if (!line.helpTopic.empty() && !FindCliCommand(line.helpTopic)) std::abort();
        if (line.all && !line.devices.empty()) std::abort();
        if ((line.jobs && *line.jobs < 1) || (line.count && *line.count < 1)) std::abort();
        if (line.command == &HelpCommand() &&
            (line.helpTopic.empty() ? UsageText() : CommandHelpText(line.helpTopic)).empty())
            std::abort();
    }

    for (const std::string& arg : args) {
        if (CheckCameraName(arg) != NameCheck::Ok) continue;
        // A name that passes fits the set buffer (64 bytes fill it; a shorter one is
        // zero-padded), and the buffer holds exactly its bytes.
        if (arg.size() > kNameSetLength || CountCharacters(arg) > kNameMaxCharacters) std::abort();
        const auto encoded = EncodeCameraName(arg);
        if (std::string(reinterpret_cast<const char*>(encoded.data()), arg.size()) != arg)
            std::abort();
        for (size_t i = arg.size(); i < encoded.size(); ++i)
            if (encoded[i] != 0) std::abort();
    }
    return 0;
}
