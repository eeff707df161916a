#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace camflash {

// A USB vendor or product id as people write it: four hex digits, "046d". Every output shows
// them in lower case, as lsusb and sysfs do.
std::string UsbIdHex(uint16_t id);
// "VVVV:PPPP", e.g. "1209:0001".
std::string UsbIdText(uint16_t vendorId, uint16_t productId);

// Exactly four hex digits, either case; false (and `out` untouched) for anything else.
bool ParseUsbIdHex(std::string_view text, uint16_t& out);
// "VVVV:PPPP", each part as ParseUsbIdHex takes it; false (and both untouched) otherwise.
bool ParseUsbIdText(std::string_view text, uint16_t& vendorId, uint16_t& productId);

}  // namespace camflash
