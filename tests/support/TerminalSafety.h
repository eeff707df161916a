#pragma once

#include <string>

#include "text/Utf8.h"

namespace camflash::test {

// Whether `text` holds anything a terminal would obey rather than show: a C0 control other
// than the line end, DEL, a C1 control, or bytes that are not UTF-8.
inline bool SteersATerminal(const std::string& text) {
    if (!IsValidUtf8(text)) return true;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

}  // namespace camflash::test
