#include "text/TextEscape.h"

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

void AppendEscapedText(std::string& out, std::string_view text, EscapeFor target) {
    const bool json = target == EscapeFor::Json;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = p[i];
        const size_t len = Utf8SequenceLength(p + i, text.size() - i);
        if (len == 0) {
            // A JSON document must stay valid UTF-8; a terminal shows which byte it was.
            if (json)
                out += "\xEF\xBF\xBD";  // U+FFFD
            else
                AppendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        if (len == 1 && (c < 0x20 || c == 0x7F || (json && (c == '"' || c == '\\')))) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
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
                    if (json)
                        AppendHex(out, "\\u", c, 4);
                    else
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
}

}  // namespace camflash
