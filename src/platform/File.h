#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace camflash {

// Reading and replacing whole files without trusting what is at a path. Paths are UTF-8 byte
// strings handed to the OS unchanged; error codes are errno values.
struct FileReadOptions {
    size_t limit = 0;           // largest size accepted, in bytes
    bool followSymlink = true;  // false: a symbolic link at the path itself is refused (ELOOP)
};

// What the file's own descriptor said about it.
struct FileInfo {
    uint64_t size = 0;
    uint32_t permissions = 0;    // the mode's permission bits (0777)
    bool ownedByUser = false;    // by this process's effective user
    bool ownerWritable = false;  // the owner's write bit
    // Group or others may write it (mode bits 022). Windows grants writing through access
    // lists, which are not judged here: always false there.
    bool othersMayWrite = false;
};

struct FileReadResult {
    enum class Outcome {
        Ok,
        Failed,    // `error` says why: the open's errno, EISDIR, EINVAL (not a regular file), ...
        TooLarge,  // larger than the limit; `info.size` is the size it reported
        Changed,   // its length changed while it was read
    };
    Outcome outcome = Outcome::Failed;
    int error = 0;
    bool opened = false;  // whether `info` describes the file (it was opened and is regular)
    FileInfo info;
    std::vector<uint8_t> bytes;  // Ok only
};

// Reads a regular file whole, once. The open never blocks (a FIFO without a writer, a device
// node), only a regular file is read, never more than its reported size + 1 bytes, so a file
// that grows or shrinks on the way is refused instead of read in part.
FileReadResult ReadFile(const std::string& path, const FileReadOptions& options);

// Replaces the file at `path` by one holding `data`, atomically: a new file in the same folder,
// flushed to disk, renamed over the old one. The new file keeps the old one's permissions, or
// gets the usual ones of a new file (0666 less the umask) when there was none. Refused, with the
// target left as it is, when it is a symbolic link (ELOOP, never followed), a folder (EISDIR),
// another non-regular file (EINVAL), owned by another user (EPERM) or without write permission
// for its owner (EACCES). 0 or the errno.
int ReplaceFileAtomically(const std::string& path, std::string_view data);

// How AppendToFile treats the file it appends to.
struct AppendOptions {
    // When the file holds bytes and would hold more than this after the append, it is first
    // renamed to `rotatedPath` (replacing an earlier one) and a new file takes its place.
    uint64_t rotateAbove = UINT64_MAX;
    std::string rotatedPath;
    // A file whose last byte is not a line end (a write cut short) gets one first, so the
    // data starts a line of its own and the cut line stays as it was.
    bool freshLine = false;
};

// Appends `data` to the regular file at `path` with one write, then flushes it to disk. A
// missing file is created, readable and writable by the user alone. Refused when the path is a
// symbolic link (ELOOP, never followed), a folder (EISDIR) or another non-regular file
// (EINVAL). Writers that may meet must hold a common lock around it (see FileLock.h): the size
// check and the rename are not one step. 0 or the errno.
int AppendToFile(const std::string& path, std::string_view data, const AppendOptions& options);

// A regular file opened once and read in pieces from any offset, so that a large file is
// never held whole. Its size is the one it had when opened; a file renamed or replaced
// afterwards is still read as it was opened.
class FileReader {
  public:
    FileReader() = default;
    ~FileReader() { Close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file at `path` without blocking (a FIFO, a device node) and, unless
    // `followSymlink`, refusing a symbolic link at the path itself (ELOOP). 0, or the errno:
    // ENOENT, EISDIR, EINVAL (not a regular file), ...
    int Open(const std::string& path, bool followSymlink);
    void Close();
    bool isOpen() const { return native_ != -1; }
    uint64_t size() const { return size_; }
    // Reads up to `n` bytes at `offset` into `buffer`: the count read (0 at the end), or
    // the negated errno.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) const;

  private:
    intptr_t native_ = -1;  // the descriptor or handle
    uint64_t size_ = 0;
};

// Creates `folder` and the folders above it that are missing, each private to the user (0700).
// 0, ENOTDIR when something else is in the way, or the errno of the mkdir.
int CreateFolders(const std::string& folder);

// Whether this process may create files in `folder`.
bool FolderWritable(const std::string& folder);

// The folder part of `path`: "." without a slash, "/" for a file in the root.
std::string ParentFolder(const std::string& path);

}  // namespace camflash
