#include "device/linux/UvcDescriptors.h"

#include <algorithm>
#include <cstddef>

namespace camflash {

namespace {

constexpr uint8_t kDescriptorDevice = 0x01;
constexpr uint8_t kDescriptorConfiguration = 0x02;
constexpr uint8_t kDescriptorInterface = 0x04;
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kClassVideo = 0x0E;
constexpr uint8_t kSubclassVideoControl = 0x01;
constexpr uint8_t kVcExtensionUnit = 0x06;

// Offsets inside the descriptors we read.
constexpr size_t kConfigurationValueOffset = 5;
constexpr size_t kInterfaceNumberOffset = 2;
constexpr size_t kInterfaceClassOffset = 5;
constexpr size_t kInterfaceSubclassOffset = 6;
constexpr size_t kUnitIdOffset = 3;
constexpr size_t kGuidOffset = 4;
constexpr size_t kExtensionUnitMinLength = kGuidOffset + 16;

}  // namespace

int FindExtensionUnitId(std::span<const uint8_t> descriptors, const ExtensionUnitQuery& query) {
    bool inWantedConfiguration = false;
    bool seenConfiguration = false;
    bool inVideoControl = false;
    size_t pos = 0;
    while (descriptors.size() - pos >= 2) {
        const size_t length = descriptors[pos];
        const uint8_t type = descriptors[pos + 1];
        // A descriptor that claims less than its own header, or more than is left, makes
        // everything after it meaningless.
        if (length < 2 || length > descriptors.size() - pos) break;
        const std::span<const uint8_t> d = descriptors.subspan(pos, length);
        pos += length;

        if (type == kDescriptorDevice) continue;
        if (type == kDescriptorConfiguration) {
            inVideoControl = false;
            if (d.size() <= kConfigurationValueOffset) {
                inWantedConfiguration = false;
                continue;
            }
            // Without a known active configuration only the first one counts.
            inWantedConfiguration = query.configurationValue < 0
                                        ? !seenConfiguration
                                        : d[kConfigurationValueOffset] == query.configurationValue;
            seenConfiguration = true;
            continue;
        }
        if (!inWantedConfiguration) continue;
        if (type == kDescriptorInterface) {
            inVideoControl =
                d.size() > kInterfaceSubclassOffset && d[kInterfaceClassOffset] == kClassVideo &&
                d[kInterfaceSubclassOffset] == kSubclassVideoControl &&
                (query.interfaceNumber < 0 || d[kInterfaceNumberOffset] == query.interfaceNumber);
            continue;
        }
        if (!inVideoControl || type != kClassSpecificInterface) continue;
        if (d.size() < kExtensionUnitMinLength || d[2] != kVcExtensionUnit) continue;
        // Unit id 0 is reserved (it names no unit), so such a descriptor is a lie.
        if (d[kUnitIdOffset] != 0 &&
            std::equal(query.guid.begin(), query.guid.end(), d.begin() + kGuidOffset))
            return d[kUnitIdOffset];
    }
    return -1;
}

namespace {

constexpr size_t kCardBytes = 31;  // v4l2_capability::card without its terminating zero
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string WholeCardName(const std::string& card, const std::string& product,
                          const std::string& interfaceName) {
    // A cut inside a character leaves a partial sequence, which the card's decoding turned
    // into replacement characters.
    std::string cut = card;
    while (cut.size() >= 3 && cut.compare(cut.size() - 3, 3, kReplacement) == 0)
        cut.resize(cut.size() - 3);
    if (cut.empty() || product.empty()) return card;
    const std::string withInterface =
        interfaceName.empty() ? std::string() : product + ": " + interfaceName;
    for (const std::string* whole : {&product, &withInterface}) {
        // Only a name longer than the card can hold was cut; one within the card is the card.
        if (whole->size() > kCardBytes && cut.size() <= kCardBytes && StartsWith(*whole, cut) &&
            (whole == &product ? cut.size() <= product.size() : cut.size() > product.size()))
            return *whole;
    }
    return card;
}

}  // namespace camflash
