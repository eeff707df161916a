#include "text/TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "text/Utf8.h"

namespace camflash {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
    out += buf;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = p[i];
        const size_t len = Utf8SequenceLength(p + i, text.size() - i);
        if (len == 0) {
            AppendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        if (len == 1 && (c < 0x20 || c == 0x7F)) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    AppendHex(out, "\\x", c, 2);
            }
        } else if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            // U+0080..U+009F: C1 controls, which some terminals obey as CSI, OSC and the like.
            AppendHex(out, "\\u", 0x80u | (p[i + 1] & 0x3Fu), 4);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace camflash
