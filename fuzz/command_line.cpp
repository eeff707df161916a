// Feeds arbitrary argument lists (the input split at zero bytes) to the camflash argument
// parser (made from the commands' declarations) and the camera name rules that `names` applies
// to its arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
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
    if (parsed.ok) {
        // A usable line runs one registered command, with values of that command's own type,
        // or prints the version.
        if (parsed.version == (parsed.chosen != nullptr)) std::abort();
        if (parsed.chosen) {
            if (FindCliCommand(parsed.chosen->name()) != parsed.chosen || !parsed.values)
                std::abort();
            const auto fresh = parsed.chosen->NewValues();
            const CliValues &filled = *parsed.values, &own = *fresh;
            if (typeid(filled) != typeid(own)) std::abort();
        }
        auto waitOk = [](const std::optional<int>& wait) {
            return !wait || (*wait >= 1 && *wait <= kMaxWaitSeconds);
        };
        if (const auto* flash = parsed.ValuesAs<FlashOptions>())
            if (!waitOk(flash->waitSeconds) || (flash->jobs && *flash->jobs < 1)) std::abort();
        if (const auto* recover = parsed.ValuesAs<RecoverOptions>())
            if (!waitOk(recover->waitSeconds) || !recover->waitSeconds) std::abort();
        if (const auto* several = parsed.ValuesAs<SeveralDevices>())
            if (several->all && !several->devices.empty()) std::abort();
        if (const auto* history = parsed.ValuesAs<HistoryOptions>())
            if (history->count && *history->count < 1) std::abort();
        if (const auto* help = parsed.ValuesAs<HelpOptions>()) {
            if (parsed.chosen != &HelpCommand()) std::abort();
            if (!help->topic.empty() && !FindCliCommand(help->topic)) std::abort();
            if ((help->topic.empty() ? UsageText() : CommandHelpText(help->topic)).empty())
                std::abort();
        }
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
