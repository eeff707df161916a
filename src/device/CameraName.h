#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device/CaptureVideo.h"
#include "device/ExtensionUnitProtocol.h"

namespace camflash {

// The rules for a name the camera announces itself under. The naming unit takes 64 bytes,
// zero-padded; a name has 1 to 32 characters. Names travel as UTF-8, so a name of 32
// characters can still be too long in bytes (32 CJK characters take 96): such a name is
// refused rather than cut inside a character.
inline constexpr size_t kNameMaxCharacters = 32;

enum class NameCheck { Ok, Empty, TooManyCharacters, TooManyBytes, InvalidUtf8, ControlCharacter };

// Characters (Unicode code points) of valid UTF-8 text.
size_t CountCharacters(const std::string& utf8);
// Byte position of the first control character (C0, DEL or C1: U+0080..U+009F) in valid UTF-8
// text, or npos. A name is shown in menus, dialogs and terminals: it may hold none of them.
size_t FindControlCharacter(const std::string& utf8);
NameCheck CheckCameraName(const std::string& utf8);
// The SET buffer of a name that passed CheckCameraName.
std::array<uint8_t, kNameSetLength> EncodeCameraName(const std::string& utf8);

// GET of one name (60 bytes) as text; nullopt when the request failed. `status` (optional)
// receives the request's result.
std::optional<std::string> ReadCameraName(CaptureVideo& device, uint32_t selector,
                                          Status* status = nullptr);

}  // namespace camflash
