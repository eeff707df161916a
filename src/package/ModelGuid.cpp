/*
 * Derives the GUID that names a camera model and checks GUID text. ModelGuid formats the USB ids
 * as an instance id, and GuidOfInstanceId hashes that after a fixed namespace, so equal ids give
 * equal GUIDs. The hash covers the exact bytes, so any change to the id's format or letter case
 * changes the GUID.
 */
#include "package/ModelGuid.h"

#include <cstdio>
#include <vector>

#include "crypto/Digest.h"

namespace camflash {

namespace {

// 6ba7b810-9dad-11d1-80b4-00c04fd430c8, RFC 4122's namespace for DNS names, which the
// ecosystem uses for every instance-id GUID.
constexpr uint8_t kNamespace[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string GuidOfInstanceId(std::string_view instanceId) {
    std::vector<uint8_t> input(kNamespace, kNamespace + sizeof kNamespace);
    input.insert(input.end(), instanceId.begin(), instanceId.end());
    auto hash = Sha1Digest(input.data(), input.size());
    // Keeps the low four bits and sets the high four to 5, so 0xa7 becomes 0x57.
    hash[6] = static_cast<uint8_t>((hash[6] & 0x0f) | 0x50);  // version 5
    // Keeps the low six bits and sets the top two to binary 10, so 0xe4 becomes 0xa4.
    hash[8] = static_cast<uint8_t>((hash[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // SHA-1 gives 20 bytes, of which a GUID takes the first 16.
    const std::string hex = HexOf(hash.data(), 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string UsbInstanceId(uint16_t vendorId, uint16_t productId) {
    // The text is 21 characters plus the ending null, as a 16-bit id never needs more than four
    // hex digits.
    char text[32];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", vendorId, productId);
    return text;
}

std::string ModelGuid(uint16_t vendorId, uint16_t productId) {
    return GuidOfInstanceId(UsbInstanceId(vendorId, productId));
}

bool IsGuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace camflash
