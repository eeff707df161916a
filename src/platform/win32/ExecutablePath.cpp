#include "platform/ExecutablePath.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace camflash {

std::string ExecutablePath() {
    // The path may be longer than MAX_PATH; a full buffer means it was cut, so grow and retry.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Utf8FromWide(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

}  // namespace camflash
