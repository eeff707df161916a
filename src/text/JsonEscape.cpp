#include "text/JsonEscape.h"

#include "text/TextEscape.h"

namespace camflash {

void AppendJsonString(std::string& out, std::string_view raw) {
    out += '"';
    AppendEscapedText(out, raw, EscapeFor::Json);
    out += '"';
}

}  // namespace camflash
