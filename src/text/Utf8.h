#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace camflash {

// Length of the valid UTF-8 sequence that starts at `p` (`n` bytes available), or 0 when the
// bytes there are not one (overlong forms and surrogates included). `n` must be at least 1.
size_t Utf8SequenceLength(const uint8_t* p, size_t n);

// Whether `text` is valid UTF-8 without a zero byte (used by tests and by the name checks).
bool IsValidUtf8(const std::string& text);

// Appends code point `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace camflash
