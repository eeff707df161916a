#include "platform/ConfigLocation.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace camflash {

bool HasUserConfigFolder() {
    return false;
}

std::string SystemSettingsHome() {
    // The roaming application-data folder, as %APPDATA% names it for the user's session.
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (n == 0) return {};
    std::wstring folder(n, L'\0');
    folder.resize(::GetEnvironmentVariableW(L"APPDATA", folder.data(), n));
    return Utf8FromWide(folder);
}

}  // namespace camflash
