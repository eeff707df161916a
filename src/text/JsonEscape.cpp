#include "text/JsonEscape.h"

#include <cstdint>
#include <cstdio>

#include "text/Utf8.h"

namespace camflash {

namespace {

void AppendEscape(std::string& out, unsigned codePoint) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", codePoint);
    out += buf;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view raw) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    out += '"';
    for (size_t i = 0; i < raw.size();) {
        const uint8_t c = p[i];
        const size_t len = Utf8SequenceLength(p + i, raw.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        if (len == 1) {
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
                    if (c < 0x20 || c == 0x7F)
                        AppendEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
        } else if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            AppendEscape(out, 0x80u | (p[i + 1] & 0x3Fu));
        } else {
            out.append(raw.substr(i, len));
        }
        i += len;
    }
    out += '"';
}

}  // namespace camflash
