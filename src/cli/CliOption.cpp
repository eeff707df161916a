#include "cli/CliOption.h"

#include "cli/CommandOptions.h"
#include "upgrade/VersionText.h"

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

std::string ParseWholeNumber(const std::string& v, int min, int max, const char* label,
                             const char* what, std::optional<int>& number) {
    int n = 0;
    if (!ParseWholeNumber(v, min, max, n))
        return std::string(label) + ": '" + v + "' is not " + what + "; use a whole number from " +
               std::to_string(min) + " to " + std::to_string(max);
    number = n;
    return "";
}

std::string ParseWait(const std::string& v, std::optional<int>& seconds) {
    int n = kDefaultWaitSeconds;
    if (!v.empty() && (v.size() > 6 || !ParseWholeNumber(v, 1, kMaxWaitSeconds, n)))
        return "--wait: '" + v + "' is not a number of seconds; use a whole number from 1 to " +
               std::to_string(kMaxWaitSeconds);
    seconds = n;
    return "";
}

std::string ParseExpectVersion(const std::string& v, std::optional<std::string>& version) {
    if (!IsVersionText(v))
        return "--expect-version: '" + v +
               "' is not a version; use A.B.C or A.B.C.D (a leading V allowed), as info shows "
               "the USB version";
    version = v;
    return "";
}

namespace {

std::string NoDeviceGiven() {
    return "--device needs a device: its index as list prints it, or its node";
}

}  // namespace

CliOption DeviceOption(std::string help) {
    return {"--device",
            'd',
            ValueKind::Required,
            "DEV",
            std::move(help),
            StoreInto<OneDevice>([](const std::string& v, OneDevice& into) {
                if (v.empty()) return NoDeviceGiven();
                into.device = v;
                return std::string();
            })};
}

CliOption DevicesOption(std::string help) {
    return {"--device",
            'd',
            ValueKind::Required,
            "DEV",
            std::move(help),
            StoreInto<SeveralDevices>([](const std::string& v, SeveralDevices& into) {
                if (v.empty()) return NoDeviceGiven();
                // "-d 0 -d 2" and "-d 0,2" alike; a node never contains a comma.
                for (size_t start = 0, end; start <= v.size(); start = end + 1) {
                    end = v.find(',', start);
                    if (end == std::string::npos) end = v.size();
                    const std::string item = v.substr(start, end - start);
                    if (item.empty()) return "--device " + v + ": an empty device in the list";
                    into.devices.push_back(item);
                }
                into.device = into.devices.front();
                return std::string();
            })};
}

}  // namespace camflash
