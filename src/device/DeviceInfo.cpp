#include "device/DeviceInfo.h"

#include <cstdio>

namespace camflash {

std::string VersionText(uint8_t a, uint8_t b, uint8_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c});
    return buf;
}

std::string FourPartVersionText(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c},
                  unsigned{d});
    return buf;
}

std::string DateText(uint8_t yearHigh, uint8_t yearLow, uint8_t month, uint8_t day) {
    char buf[24];
    // The high byte counts 256s: 0x07 and 0xE5 give 7 * 256 + 229 = 2021.
    std::snprintf(buf, sizeof buf, "%u-%02u-%02u", unsigned{yearHigh} * 256u + yearLow,
                  unsigned{month}, unsigned{day});
    return buf;
}

std::string PlainDateText(uint8_t yearHigh, uint8_t yearLow, uint8_t month, uint8_t day) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%u-%u-%u", unsigned{yearHigh} * 256u + yearLow, unsigned{month},
                  unsigned{day});
    return buf;
}

std::string DecodeDeviceText(const uint8_t* bytes, size_t maxBytes) {
    std::string out;
    if (!bytes) return out;
    size_t end = 0;
    while (end < maxBytes && bytes[end] != 0) ++end;
    for (size_t i = 0; i < end;) {
        const size_t len = Utf8SequenceLength(bytes + i, end - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a good character right after a bad byte survives: C3
            // 41 becomes U+FFFD and "A".
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes + i), len);
            i += len;
        }
    }
    return out;
}

}  // namespace camflash
