/*
 * Checks a camera name, packs it into the fixed buffer for the device and reads one back.
 * CheckCameraName belongs before EncodeCameraName, which reports nothing and drops bytes that do
 * not fit.
 */
#include "device/CameraName.h"

#include "device/DeviceInfo.h"
#include "text/Utf8.h"

namespace camflash {

// Counts code points: "é" as C3 A9 is one, but a letter followed by a combining accent is two.
size_t CountCharacters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;  // every byte that is not a continuation starts one
    return n;
}

size_t FindControlCharacter(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) return i;
        // C1 controls are U+0080..U+009F, in UTF-8 0xC2 0x80..0xC2 0x9F.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            return i;
    }
    return std::string::npos;
}

NameCheck CheckCameraName(const std::string& utf8) {
    if (utf8.empty()) return NameCheck::Empty;
    // Validity comes first, as the later checks rely on well-formed UTF-8. NUL is caught here, or
    // the next check would call it a control character.
    if (!IsValidUtf8(utf8) || utf8.find('\0') != std::string::npos) return NameCheck::InvalidUtf8;
    if (FindControlCharacter(utf8) != std::string::npos) return NameCheck::ControlCharacter;
    if (CountCharacters(utf8) > kNameMaxCharacters) return NameCheck::TooManyCharacters;
    if (utf8.size() > kNameSetLength) return NameCheck::TooManyBytes;
    return NameCheck::Ok;
}

std::array<uint8_t, kNameSetLength> EncodeCameraName(const std::string& utf8) {
    // Zeros fill the rest; a name of exactly kNameSetLength bytes has no terminator.
    std::array<uint8_t, kNameSetLength> buffer{};
    for (size_t i = 0; i < utf8.size() && i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(utf8[i]);
    return buffer;
}

std::optional<std::string> ReadCameraName(CaptureVideo& device, uint32_t selector, Status* status) {
    uint8_t buffer[kNameGetLength] = {};
    const Status result = device.NameControl(selector, kGet, buffer, sizeof buffer);
    // Set before the failure return, so the caller learns why there is no name.
    if (status) *status = result;
    if (result < 0) return std::nullopt;
    return DecodeDeviceText(buffer, sizeof buffer);
}

}  // namespace camflash
