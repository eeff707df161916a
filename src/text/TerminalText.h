#pragma once

#include <string>
#include <string_view>

namespace camflash {

// `text` made safe to write to a terminal as plain text: C0 controls, DEL and C1 controls
// (U+0080..U+009F) become visible escapes (\t, \n, \r, \x1b, \x7f, \u009b), and each byte that
// is not part of valid UTF-8 becomes \xNN, so file names and camera names can neither move the
// cursor, clear the screen nor forge lines. Other valid UTF-8 passes unchanged.
std::string TerminalText(std::string_view text);

}  // namespace camflash
