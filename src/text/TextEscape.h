#pragma once

#include <string>
#include <string_view>

namespace camflash {

// Where escaped text is shown; each reads its escapes in its own form.
enum class EscapeFor { Terminal, Json };

// Appends `text` to `out` with every control character (C0, DEL and C1) written as an escape
// (\n, \r, \t, else its code: \xNN for a C0 or DEL on a terminal, \u00NN otherwise), and each
// byte that is not part of valid UTF-8 written as \xNN on a terminal or U+FFFD in JSON. JSON
// escapes '"' and '\' too. Other valid UTF-8 passes unchanged.
void AppendEscapedText(std::string& out, std::string_view text, EscapeFor target);

}  // namespace camflash
