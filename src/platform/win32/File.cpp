#include "platform/File.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Errno.h"

namespace camflash {
namespace {

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    // Gives the handle up without closing it.
    HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    int Close() {
        if (h_ == INVALID_HANDLE_VALUE) return 0;
        const BOOL ok = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok ? 0 : LastErrno();
    }

  private:
    HANDLE h_;
};

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Why the file with attributes `attributes` may not be replaced, or 0. Windows has no owner
// check of the POSIX kind here: the ACLs decide when the new file is moved in.
int ReplaceRefusal(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EINVAL;
    if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
    return 0;
}

// A name beside `path` that no other writer picks: process id and a counter.
std::wstring TempNameFor(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

// One WriteFile for the whole of `data` (appends stay whole lines), then to disk.
int WriteAndFlush(Handle& file, std::string_view data) {
    if (data.size() > (1u << 30)) return EFBIG;
    DWORD n = 0;
    if (!::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr))
        return LastErrno();
    if (n != data.size()) return EIO;
    if (!::FlushFileBuffers(file.get())) return LastErrno();
    return file.Close();
}

}  // namespace

FileReadResult ReadFile(const std::string& path, const FileReadOptions& options) {
    FileReadResult r;
    if (path.empty()) {
        r.error = ENOENT;
        return r;
    }
    // Backup semantics open a folder too, so that it is reported as one; the reparse flag
    // opens a link itself instead of its target.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!options.followSymlink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const Handle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!file) {
        r.error = LastErrno();
        return r;
    }
    // A device (NUL, CON, a COM port) has no file information to ask for.
    const bool disk = ::GetFileType(file.get()) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        r.error = disk ? LastErrno() : EINVAL;
        return r;
    }
    if (!options.followSymlink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        r.error = ELOOP;
        return r;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        r.error = EISDIR;
        return r;
    }
    if (!disk) {
        r.error = EINVAL;
        return r;
    }
    r.opened = true;
    r.info.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    r.info.permissions = readOnly ? 0444 : 0666;
    r.info.ownedByUser = true;
    r.info.ownerWritable = !readOnly;
    if (r.info.size > options.limit) {
        r.outcome = FileReadResult::Outcome::TooLarge;
        r.error = EFBIG;
        return r;
    }
    // One byte more than the file claims, so that a file that grew is noticed. The handle
    // reads bytes as they are: no text mode ends the read at 0x1A.
    r.bytes.resize(static_cast<size_t>(r.info.size) + 1);
    size_t got = 0;
    while (got < r.bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(r.bytes.size() - got, 1u << 30));
        if (!::ReadFile(file.get(), r.bytes.data() + got, want, &n, nullptr)) {
            r.error = LastErrno();
            r.bytes.clear();
            return r;
        }
        if (n == 0) break;
        got += n;
    }
    if (got != r.info.size) {
        r.outcome = FileReadResult::Outcome::Changed;
        r.bytes.clear();
        return r;
    }
    r.bytes.resize(got);
    r.outcome = FileReadResult::Outcome::Ok;
    return r;
}

int ReplaceFileAtomically(const std::string& path, std::string_view data) {
    const std::wstring target = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (const int refusal = ReplaceRefusal(attributes); refusal != 0) return refusal;
    } else if (const DWORD error = ::GetLastError();
               error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        return ErrnoFromWin32(error);
    } else if (error == ERROR_PATH_NOT_FOUND) {
        return ENOENT;
    }

    const std::wstring temp = TempNameFor(target);
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastErrno();
    int err = 0;
    size_t done = 0;
    while (err == 0 && done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        if (!::WriteFile(file.get(), data.data() + done, want, &n, nullptr)) err = LastErrno();
        done += n;
    }
    if (err == 0 && !::FlushFileBuffers(file.get())) err = LastErrno();
    if (const int closeErr = file.Close(); err == 0) err = closeErr;
    // rename() does not replace an existing file on Windows; MoveFileEx does, in one step.
    if (err == 0 && !::MoveFileExW(temp.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = LastErrno();
    }
    if (err != 0) ::DeleteFileW(temp.c_str());
    return err;
}

namespace {

// Opens the file to append to, a link itself rather than its target, and checks what it is.
// Read access too, for the look at its last byte.
int OpenForAppend(const std::wstring& path, DWORD disposition, HANDLE& out) {
    out = ::CreateFileW(
        path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out == INVALID_HANDLE_VALUE) return LastErrno();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(out, &info)) return LastErrno();
    if (const int refusal = ReplaceRefusal(info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY))
        return refusal;
    return 0;
}

// Whether the file of `size` bytes ends in a line end (an empty one does).
bool EndsLine(HANDLE file, uint64_t size) {
    if (size == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD n = 0;
    return ::ReadFile(file, &last, 1, &n, &at) && n == 1 && last == '\n';
}

}  // namespace

int AppendToFile(const std::string& path, std::string_view data, const AppendOptions& options) {
    const std::wstring target = WideFromUtf8(path);
    HANDLE raw = INVALID_HANDLE_VALUE;
    int err = OpenForAppend(target, OPEN_ALWAYS, raw);
    Handle file(raw);
    if (err != 0) return err;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return LastErrno();
    const uint64_t held = static_cast<uint64_t>(size.QuadPart);
    const bool newline = options.freshLine && !EndsLine(file.get(), held);
    // A file already past the mark is rotated too, so that no file grows without end.
    if (held > 0 && held + data.size() + (newline ? 1 : 0) > options.rotateAbove) {
        file.Close();
        // A reader may hold the older generation open (shared for deletion): a file that is
        // open cannot be replaced in place, but it can be moved aside and deleted.
        const std::wstring rotated = WideFromUtf8(options.rotatedPath);
        const std::wstring aside = TempNameFor(rotated);
        const bool movedAside = ::MoveFileExW(rotated.c_str(), aside.c_str(), 0) != 0;
        if (!movedAside) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                return ErrnoFromWin32(error);
        }
        if (!::MoveFileExW(target.c_str(), rotated.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const int moveErr = LastErrno();
            if (movedAside) ::MoveFileExW(aside.c_str(), rotated.c_str(), 0);
            return moveErr;
        }
        if (movedAside) ::DeleteFileW(aside.c_str());
        err = OpenForAppend(target, CREATE_NEW, raw);
        Handle fresh(raw);
        if (err != 0) return err;
        return WriteAndFlush(fresh, data);
    }
    if (!newline) return WriteAndFlush(file, data);
    // One write still: the line end and the line go together.
    std::string line;
    line.reserve(data.size() + 1);
    line += '\n';
    line += data;
    return WriteAndFlush(file, line);
}

int CreateFolders(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::wstring wide = WideFromUtf8(folder);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
    }
    const std::string parent = ParentFolder(folder);
    if (parent != folder) {
        if (const int err = CreateFolders(parent); err != 0) return err;
    }
    // The folder inherits its parent's ACL, which on Windows is the user's own profile folder
    // or whatever the administrator chose; there is no mode to narrow.
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return LastErrno();
    }
    return 0;
}

bool FolderWritable(const std::string& folder) {
    // Only a try tells, with ACLs, virtualised program folders and read-only media.
    std::string probe = folder;
    if (!probe.empty() && !IsSeparator(probe.back())) probe += '\\';
    const std::wstring name = TempNameFor(WideFromUtf8(probe + "writable-probe"));
    const Handle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return static_cast<bool>(file);
}

std::string ParentFolder(const std::string& path) {
    size_t slash = std::string::npos;
    for (size_t i = path.size(); i-- > 0;) {
        if (IsSeparator(path[i])) {
            slash = i;
            break;
        }
    }
    // "C:name" and "C:" are relative to the drive's current folder: the drive itself.
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
    if (slash == 0) return path.substr(0, 1);
    if (drive && slash == 2) return path.substr(0, 3);  // "C:\name" -> "C:\"
    return path.substr(0, slash);
}

int FileReader::Open(const std::string& path, bool followSymlink) {
    Close();
    if (path.empty()) return ENOENT;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followSymlink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Shared for deletion too, so that a writer may rotate the file while it is read.
    Handle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    if (!file) return LastErrno();
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return EINVAL;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return LastErrno();
    if (!followSymlink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ELOOP;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    native_ = reinterpret_cast<intptr_t>(file.Release());
    return 0;
}

void FileReader::Close() {
    if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
    size_ = 0;
}

int64_t FileReader::ReadAt(uint64_t offset, void* buffer, size_t n) const {
    if (native_ == -1) return -EBADF;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(native_), buffer, want, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) return 0;
        return -ErrnoFromWin32(error);
    }
    return got;
}

}  // namespace camflash
