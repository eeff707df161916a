#include "platform/Folder.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Errno.h"

namespace camflash {

FolderListing ListFolder(const std::string& folder) {
    FolderListing r;
    const std::wstring wide = WideFromUtf8(folder);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        r.error = ErrnoFromWin32(::GetLastError());
        return r;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        r.error = ENOTDIR;
        return r;
    }
    // Windows grants writing through access lists, not mode bits (see FileInfo).
    r.info.permissions = 0755;
    r.info.ownedByUser = true;
    r.info.ownerWritable = true;
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) r.error = ErrnoFromWin32(e);
        return r;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") r.names.push_back(Utf8FromWide(name));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(r.names.begin(), r.names.end());
    return r;
}

int CreateNewFile(const std::string& path, std::string_view data, uint32_t) {
    const HANDLE h = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrnoFromWin32(::GetLastError());
    DWORD written = 0;
    const bool ok = data.empty() || (::WriteFile(h, data.data(), static_cast<DWORD>(data.size()),
                                                 &written, nullptr) &&
                                     written == data.size());
    const int error = ok && ::FlushFileBuffers(h) ? 0 : ErrnoFromWin32(::GetLastError());
    ::CloseHandle(h);
    return error;
}

std::string SystemTrustedKeysFolder() {
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramData", nullptr, 0);
    std::wstring base(n, L'\0');
    if (n) base.resize(::GetEnvironmentVariableW(L"ProgramData", base.data(), n));
    if (base.empty()) base = L"C:\\ProgramData";
    return Utf8FromWide(base) + "\\CamFlashAgent\\trusted-keys\\";
}

}  // namespace camflash
