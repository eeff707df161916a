/*
 * Reads the program's own strings, name and icon from the running executable through Win32 calls.
 * String lookups go by id and language, with the current interface language as the default, and
 * walk the raw string block by hand. AppMessageBox takes its title from the executable's file
 * name. A string that can't be found comes back empty.
 */
#include "res/win32/ResourceText.h"

#include "res/InterfaceLanguage.h"

namespace camflash {

namespace {
constexpr int kIconResource = 128;
}  // namespace

LANGID ResourceLanguage(Language language) {
    return language == Language::Chinese ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                                         : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// The id gives both block and slot: 163 lies in block 163 / 16 + 1 = 11 at slot 163 % 16 = 3, so
// three strings are skipped first. An unused slot still holds a zero length word and counts.
std::wstring ResourceString(int id, Language language) {
    if (id < 0 || id > 0xFFFF) {
        return {};
    }
    // Strings are stored in blocks of 16, each a length-prefixed UTF-16 text.
    const HRSRC found = ::FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1),
                                          ResourceLanguage(language));
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(nullptr, found) : nullptr;
    const auto* block =
        static_cast<const WCHAR*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
    if (block == nullptr) {
        return {};
    }
    const WCHAR* end = block + ::SizeofResource(nullptr, found) / sizeof(WCHAR);
    for (int index = 0; block < end; ++index) {
        const WORD length = static_cast<WORD>(*block++);
        if (block + length > end) {
            return {};
        }
        if (index == id % 16) {
            return std::wstring(block, length);
        }
        block += length;
    }
    return {};
}

std::wstring ResourceString(int id) {
    return ResourceString(id, InterfaceLanguage());
}

std::wstring AppTitle() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = 0;
    // A result equal to the buffer size means the path was cut off, so the buffer doubles from 260
    // until the path fits or the size reaches 33280.
    while ((n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
               path.size() &&
           path.size() < 32768) {
        path.resize(path.size() * 2);
    }
    path.resize(n);
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

int AppMessageBox(HWND owner, const std::wstring& text, UINT style) {
    return ::MessageBoxW(owner, text.c_str(), AppTitle().c_str(), style);
}

// LR_SHARED leaves the icon to the system, so callers must not destroy the handle.
HICON AppIcon(bool big) {
    const int cx = ::GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int cy = ::GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                           MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, cx, cy,
                                           LR_SHARED));
}

}  // namespace camflash
