#include "device/UsbId.h"

#include <cstdio>

namespace camflash {

std::string UsbIdHex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

std::string UsbIdText(uint16_t vendorId, uint16_t productId) {
    return UsbIdHex(vendorId) + ":" + UsbIdHex(productId);
}

bool ParseUsbIdHex(std::string_view text, uint16_t& out) {
    if (text.size() != 4) return false;
    uint16_t value = 0;
    for (char ch : text) {
        const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
        if (digit < 0) return false;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    out = value;
    return true;
}

bool ParseUsbIdText(std::string_view text, uint16_t& vendorId, uint16_t& productId) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    uint16_t vendor = 0, product = 0;
    if (!ParseUsbIdHex(text.substr(0, colon), vendor) ||
        !ParseUsbIdHex(text.substr(colon + 1), product))
        return false;
    vendorId = vendor;
    productId = product;
    return true;
}

}  // namespace camflash
