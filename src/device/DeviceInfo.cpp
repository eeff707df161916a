/*
 * Formats version and date bytes as text and turns raw device bytes into valid UTF-8. Decoding and
 * checking both walk their input with Utf8SequenceLength, which judges one sequence at a time; the
 * decoder replaces what it rejects, the checker stops there.
 */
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

size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    size_t len;
    uint32_t cp;
    if (b < 0x80) return 1;
    // 0x80..0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // none of them may lead.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the input is never read past
    // `n`.
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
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

bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        // Zero is valid UTF-8 in itself but is refused here; DecodeDeviceText would end the text
        // at it.
        if (p[i] == 0) return false;
        const size_t len = Utf8SequenceLength(p + i, text.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace camflash
