#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/Utf8.h"

namespace camflash {

// What the program has learned about a camera's firmware, as display-ready UTF-8 texts.
// "-" stands for a value that was not read.
struct DeviceInfo {
    std::string mcuVersion;
    std::string afVersion;
    std::string cameraVersion;
    std::string cameraDate;
    std::string mcuDate;
    std::string afDate;
    std::string usbVersion;
    bool valid = false;
    int32_t status = -1;
};

inline constexpr const char* kPlaceholder = "-";

// Text forms of versions and dates. Every number is an unsigned byte.
std::string VersionText(uint8_t a, uint8_t b, uint8_t c);                     // "2.0.15"
std::string FourPartVersionText(uint8_t a, uint8_t b, uint8_t c, uint8_t d);  // "1.0.0.3"
// Year high byte first; month and day padded to two digits: "2021-03-09".
std::string DateText(uint8_t yearHigh, uint8_t yearLow, uint8_t month, uint8_t day);
// Same fields, nothing padded: "2021-3-9".
std::string PlainDateText(uint8_t yearHigh, uint8_t yearLow, uint8_t month, uint8_t day);

// Device text: at most `maxBytes` bytes, ending early at a zero byte. Valid UTF-8 sequences are
// kept; every byte that is not part of one becomes U+FFFD, so the result is always valid UTF-8.
std::string DecodeDeviceText(const uint8_t* bytes, size_t maxBytes);

}  // namespace camflash
