/*
 * Builds the path of the program's folder under the local application data, and joins names to
 * folders without doubling a separator.
 */
#include "platform/StateLocation.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace camflash {

std::string ProgramStateFolder() {
    // The local (not roaming) application-data folder: a record of this machine's writes.
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    // The size counts the terminator: 0 means unset, 1 means an empty value.
    if (n <= 1) return {};
    std::wstring folder(n, L'\0');
    // This call returns the length without the terminator, so the resize drops it.
    folder.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), n));
    if (folder.empty()) return {};
    return PathInFolder(Utf8FromWide(folder), "CamFlashAgent");
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

}  // namespace camflash
