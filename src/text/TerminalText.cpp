#include "text/TerminalText.h"

#include "text/TextEscape.h"

namespace camflash {

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscapedText(out, text, EscapeFor::Terminal);
    return out;
}

}  // namespace camflash
