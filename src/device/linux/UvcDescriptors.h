#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace camflash {

// Where to look for an extension unit in a USB device's raw descriptors (the device descriptor
// followed by every configuration, as the kernel's `descriptors` sysfs attribute holds them).
struct ExtensionUnitQuery {
    std::array<uint8_t, 16> guid;  // guidExtensionCode, bytes in memory order
    int configurationValue = -1;   // active bConfigurationValue; -1: the first configuration
    int interfaceNumber = -1;      // the VideoControl interface of the node; -1: any
};

// bUnitID of the VideoControl Extension Unit descriptor whose guidExtensionCode equals
// `query.guid`, inside a VideoControl interface (class 0x0E, subclass 0x01) of the chosen
// configuration, or -1 when there is none. Never reads outside `descriptors`: a truncated,
// zero-length or overlong descriptor ends the walk.
int FindExtensionUnitId(std::span<const uint8_t> descriptors, const ExtensionUnitQuery& query);

// The whole name behind V4L2's card, which keeps only 31 bytes. uvcvideo makes the card of the
// device's product string, followed by ": " and the function's or VideoControl interface's
// string when it has one. When `card` is such a name cut short, returns the name uncut from
// `product` and `interfaceName` (the strings as sysfs gives them, UTF-8); else `card`.
std::string WholeCardName(const std::string& card, const std::string& product,
                          const std::string& interfaceName);

}  // namespace camflash
