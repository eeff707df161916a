// Feeds arbitrary argument lists (the input split at zero bytes) to the camflash argument
// parser and the camera name rules that `names` applies to its arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
