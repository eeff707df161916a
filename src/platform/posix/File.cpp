#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace camflash {
namespace {

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.size = static_cast<uint64_t>(st.st_size);
    info.permissions = static_cast<uint32_t>(st.st_mode & 0777);
    info.ownedByUser = st.st_uid == ::geteuid();
    info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
    info.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return info;
}

// Why a file of status `st` may not be replaced, or 0.
int ReplaceRefusal(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != ::geteuid()) return EPERM;
    if ((st.st_mode & S_IWUSR) == 0) return EACCES;
    return 0;
}

int WriteAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

FileReadResult ReadFile(const std::string& path, const FileReadOptions& options) {
    FileReadResult r;
    if (path.empty()) {
        r.error = ENOENT;
        return r;
    }
    // O_NONBLOCK so that a FIFO without a writer (or a device node) cannot stall the open; only
    // regular files are read, where the flag changes nothing.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.followSymlink) flags |= O_NOFOLLOW;
    const UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return r;
    }
    r.opened = true;
    r.info = InfoOf(st);
    if (r.info.size > options.limit) {
        r.outcome = FileReadResult::Outcome::TooLarge;
        r.error = EFBIG;
        return r;
    }
    // One byte more than the file claims, so that a file that grew is noticed.
    r.bytes.resize(static_cast<size_t>(r.info.size) + 1);
    size_t got = 0;
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(fd.get(), r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = errno;
            r.bytes.clear();
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != r.info.size) {  // grew or shrank while we read it
        r.outcome = FileReadResult::Outcome::Changed;
        r.bytes.clear();
        return r;
    }
    r.bytes.resize(got);
    r.outcome = FileReadResult::Outcome::Ok;
    return r;
}

int ReplaceFileAtomically(const std::string& path, std::string_view data) {
    mode_t mode = 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (const int refusal = ReplaceRefusal(st); refusal != 0) return refusal;
        mode = st.st_mode & 0777;
    } else if (errno == ENOENT) {
        // A new file is readable like any other file the user writes (mkstemp makes 0600).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        return errno;
    }

    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return errno;
    int err = WriteAll(fd.get(), data);
    if (err == 0 && ::fchmod(fd.get(), mode) != 0) err = errno;
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (const int closeErr = fd.Close(); err == 0) err = closeErr;
    // rename() replaces whatever is at `path` without following it.
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

namespace {

// Opens the file to append to: never through a link, never blocking, only a regular file. Read
// access too, for the look at its last byte.
int OpenForAppend(const std::string& path, int extraFlags, UniqueFd& fd, struct stat& st) {
    fd.reset(::open(
        path.c_str(),
        O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags,
        0600));
    if (!fd) return errno == ELOOP || errno == EMLINK ? ELOOP : errno;
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return 0;
}

// Whether the file of `size` bytes open at `fd` ends in a line end (an empty one does).
bool EndsLine(int fd, uint64_t size) {
    if (size == 0) return true;
    char last = 0;
    ssize_t n;
    do {
        n = ::pread(fd, &last, 1, static_cast<off_t>(size - 1));
    } while (n < 0 && errno == EINTR);
    return n == 1 && last == '\n';
}

}  // namespace

int AppendToFile(const std::string& path, std::string_view data, const AppendOptions& options) {
    UniqueFd fd;
    struct stat st {};
    // A folder cannot be opened for writing at all; say what it is.
    if (struct stat where{}; ::lstat(path.c_str(), &where) == 0 && S_ISDIR(where.st_mode))
        return EISDIR;
    if (const int err = OpenForAppend(path, 0, fd, st); err != 0) return err;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const bool newline = options.freshLine && !EndsLine(fd.get(), size);
    std::string withEnd;
    std::string_view out = data;
    // A file already past the mark (left by an older version, or by one line larger than the
    // mark) is rotated too, so that no file grows without end.
    if (size > 0 && size + data.size() + (newline ? 1 : 0) > options.rotateAbove) {
        fd.reset();
        // rename() moves the file itself; the new one must be ours, not one planted meanwhile.
        if (::rename(path.c_str(), options.rotatedPath.c_str()) != 0) return errno;
        if (const int err = OpenForAppend(path, O_EXCL, fd, st); err != 0) return err;
    } else if (newline) {
        // One write still: the line end and the line go together.
        withEnd.reserve(data.size() + 1);
        withEnd += '\n';
        withEnd += data;
        out = withEnd;
    }
    if (const int err = WriteAll(fd.get(), out); err != 0) return err;
    if (::fsync(fd.get()) != 0) return errno;
    return fd.Close();
}

int FileReader::Open(const std::string& path, bool followSymlink) {
    Close();
    if (path.empty()) return ENOENT;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!followSymlink) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return errno == EMLINK ? ELOOP : errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    size_ = static_cast<uint64_t>(st.st_size);
    native_ = fd.release();
    return 0;
}

void FileReader::Close() {
    if (native_ != -1) UniqueFd(static_cast<int>(native_)).reset();
    native_ = -1;
    size_ = 0;
}

int64_t FileReader::ReadAt(uint64_t offset, void* buffer, size_t n) const {
    if (native_ == -1) return -EBADF;
    for (;;) {
        const ssize_t got =
            ::pread(static_cast<int>(native_), buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -errno;
    }
}

int CreateFolders(const std::string& folder) {
    if (folder.empty()) return 0;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = ParentFolder(folder);
    if (parent != folder) {
        if (const int err = CreateFolders(parent); err != 0) return err;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

bool FolderWritable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace camflash
