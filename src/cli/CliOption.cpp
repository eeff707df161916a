#include "upgrade/VersionText.h"
#include "cli/CliOption.h"


namespace camflash {

bool ParseWholeNumber(const std::string& text, int min, int max, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return false;
    out = v;
    return true;
}

CliOption FlagOption(const char* name, char shortName, bool CommandLine::*field, std::string help) {
    return {name,
            shortName,
            ValueKind::None,
            "",
            std::move(help),
            [field](const std::string&, CommandLine& line) {
                line.*field = true;
                return std::string();
            }};
}

CliOption WholeNumberOption(const char* name, char shortName, const char* valueName,
                            std::optional<int> CommandLine::*field, int min, int max,
                            const char* label, const char* what, std::string help) {
    return {name,
            shortName,
            ValueKind::Required,
            valueName,
            std::move(help),
            [=](const std::string& v, CommandLine& line) {
                int n = 0;
                if (!ParseWholeNumber(v, min, max, n))
                    return std::string(label) + ": '" + v + "' is not " + what +
                           "; use a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max);
                line.*field = n;
                return std::string();
            }};
}

CliOption WaitOption(std::string help) {
    return {
        "--wait",
        0,
        ValueKind::Optional,
        "SECONDS",
        std::move(help),
        [](const std::string& v, CommandLine& line) {
            int seconds = kDefaultWaitSeconds;
            if (!v.empty() && (v.size() > 6 || !ParseWholeNumber(v, 1, kMaxWaitSeconds, seconds)))
                return "--wait: '" + v +
                       "' is not a number of seconds; use a whole number from 1 to " +
                       std::to_string(kMaxWaitSeconds);
            line.waitSeconds = seconds;
            return std::string();
        }};
}

CliOption TextOption(const char* name, char shortName, const char* valueName,
                     std::optional<std::string> CommandLine::*field, std::string help) {
    return {name,
            shortName,
            ValueKind::Required,
            valueName,
            std::move(help),
            [field](const std::string& v, CommandLine& line) {
                line.*field = v;
                return std::string();
            }};
}

CliOption DeviceOption(bool several, std::string help) {
    return {"--device",
            'd',
            ValueKind::Required,
            "DEV",
            std::move(help),
            [several](const std::string& v, CommandLine& line) -> std::string {
                const std::string name = "--device";
                if (v.empty())
                    return name + " needs a device: its index as list prints it, or its node";
                if (!several) {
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
            }};
}

CliOption ExpectVersionOption(std::string help) {
    return {"--expect-version",
            0,
            ValueKind::Required,
            "V",
            std::move(help),
            [](const std::string& v, CommandLine& line) {
                if (!IsVersionText(v))
                    return "--expect-version: '" + v +
                           "' is not a version; use A.B.C or A.B.C.D (a leading V "
                           "allowed), as info shows the USB version";
                line.expectVersion = v;
                return std::string();
            }};
}

}  // namespace camflash
