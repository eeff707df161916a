#pragma once

#include <string>
#include <string_view>

namespace camflash {

// The program keeps text as UTF-8; the Win32 "W" functions take UTF-16. Invalid sequences
// become U+FFFD on the way.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace camflash
