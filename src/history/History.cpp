#include "history/History.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/HostInfo.h"
#include "platform/StateLocation.h"

namespace camflash {

namespace {

constexpr size_t kChunk = 64u << 10;

// `err` is an errno value. ELOOP gets its own wording because the system's text for it speaks of
// too many links, not of one that was refused.
std::string Reason(const std::string& path, int err) {
    if (err == ELOOP) return path + ": is a symbolic link; not followed";
    return path + ": " + std::strerror(err);
}

// Reads [offset, offset + n) whole into `out`; 0 or the errno.
int ReadRange(const FileReader& file, uint64_t offset, size_t n, std::string& out) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        const int64_t r = file.ReadAt(offset + got, &out[got], n - got);
        if (r < 0) return static_cast<int>(-r);
        if (r == 0) return EIO;  // shorter than when it was opened
        got += static_cast<size_t>(r);
    }
    return 0;
}

// The walks over one file; each returns 0 (`stopped` set when `visit` asked to stop) or the
// errno of a read.
using Visit = std::function<bool(const History::Line&)>;

int Forward(const FileReader& file, const Visit& visit, bool& stopped) {
    std::string chunk;
    History::Line line;
    for (uint64_t at = 0; at < file.size();) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, file.size() - at));
        if (const int err = ReadRange(file, at, n, chunk); err != 0) return err;
        size_t start = 0;
        while (start < n) {
            const char* nl = static_cast<const char*>(std::memchr(&chunk[start], '\n', n - start));
            const size_t end = nl ? static_cast<size_t>(nl - chunk.data()) : n;
            const size_t room = History::kLineKept - line.text.size();
            line.text.append(chunk, start, std::min(room, end - start));
            line.length += end - start;
            if (!nl) break;
            if (line.length > 0 && !visit(line)) {
                stopped = true;
                return 0;
            }
            line = History::Line{};
            start = end + 1;
        }
        at += n;
    }
    if (line.length > 0) stopped = !visit(line);
    return 0;
}

int Backward(const FileReader& file, const Visit& visit, bool& stopped) {
    const uint64_t size = file.size();
    if (size == 0) return 0;
    std::string chunk;
    if (const int err = ReadRange(file, size - 1, 1, chunk); err != 0) return err;
    const bool lastEnded = chunk[0] == '\n';
    uint64_t lineEnd = lastEnded ? size - 1 : size;  // end of the line being looked for
    uint64_t scan = lineEnd;                         // bytes before it are still unseen
    History::Line line;
    auto emit = [&](uint64_t begin) -> int {
        line = History::Line{};
        line.length = lineEnd - begin;
        if (line.length == 0) return 0;
        const size_t kept =
            static_cast<size_t>(std::min<uint64_t>(line.length, History::kLineKept));
        if (const int err = ReadRange(file, begin, kept, line.text); err != 0) return err;
        if (!visit(line)) stopped = true;
        return 0;
    };
    while (scan > 0) {
        const uint64_t from = scan > kChunk ? scan - kChunk : 0;
        const size_t n = static_cast<size_t>(scan - from);
        if (const int err = ReadRange(file, from, n, chunk); err != 0) return err;
        for (size_t i = n; i-- > 0;) {
            if (chunk[i] != '\n') continue;
            if (const int err = emit(from + i + 1); err != 0 || stopped) return err;
            lineEnd = from + i;
        }
        scan = from;
    }
    return emit(0);
}

}  // namespace

History::History(std::string path) : path_(std::move(path)) {}

History History::ForUser() {
    const std::string folder = ProgramStateFolder();
    return History(folder.empty() ? std::string() : PathInFolder(folder, "history.jsonl"));
}

std::string History::Stem() const {
    const std::string own = ".jsonl";
    if (path_.size() >= own.size() &&
        path_.compare(path_.size() - own.size(), own.size(), own) == 0)
        return path_.substr(0, path_.size() - own.size());
    return std::string();
}

std::string History::rotatedPath() const {
    const std::string stem = Stem();
    return stem.empty() ? path_ + ".1" : stem + ".1.jsonl";
}

std::string History::lockPath() const {
    const std::string stem = Stem();
    return (stem.empty() ? path_ : stem) + ".lock";
}

bool History::Append(HistoryEntry entry, std::string* error) const {
    if (path_.empty()) {
        if (error) *error = "no folder for it (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (entry.time.empty()) entry.time = UtcTimestamp();
    if (entry.host.empty()) entry.host = HostName();
    const std::string line = entry.ToJson().Dump() + "\n";
    if (const int err = CreateFolders(ParentFolder(path_)); err != 0) {
        if (error) *error = Reason(ParentFolder(path_), err);
        return false;
    }
    // The size check and the rename of a rotation are two steps: every writer takes the lock.
    FileLock lock;
    if (const int err = lock.Acquire(lockPath(), FileLock::Mode::Exclusive, kLockWaitMs);
        err != 0) {
        if (error)
            *error = err == ETIMEDOUT
                         ? lockPath() + ": still taken by another program after " +
                               std::to_string(kLockWaitMs / 1000) + " s; this write is not recorded"
                         : Reason(lockPath(), err);
        return false;
    }
    AppendOptions options;
    options.rotateAbove = kRotateAbove;
    options.rotatedPath = rotatedPath();
    options.freshLine = true;
    if (const int err = AppendToFile(path_, line, options); err != 0) {
        if (error) *error = Reason(path_, err);
        return false;
    }
    return true;
}

bool History::ForEachLine(Order order, const std::function<bool(const Line&)>& visit,
                          std::string* error) const {
    if (path_.empty()) return true;
    FileReader files[2];  // oldest first
    const std::string paths[2] = {rotatedPath(), path_};
    {
        // Both opened between two rotations, so no line is seen twice or missed; a reader
        // that may not take the lock reads all the same.
        FileLock lock;
        lock.Acquire(lockPath(), FileLock::Mode::Shared, kLockWaitMs);
        for (int i = 0; i < 2; ++i) {
            const int err = files[i].Open(paths[i], false);
            if (err != 0 && err != ENOENT) {
                if (error) *error = Reason(paths[i], err);
                return false;
            }
        }
    }
    bool stopped = false;
    for (int k = 0; k < 2 && !stopped; ++k) {
        const int i = order == Order::OldestFirst ? k : 1 - k;
        if (!files[i].isOpen()) continue;
        const int err = order == Order::OldestFirst ? Forward(files[i], visit, stopped)
                                                    : Backward(files[i], visit, stopped);
        if (err != 0) {
            if (error) *error = Reason(paths[i], err);
            return false;
        }
    }
    return true;
}

bool History::ReadLines(std::vector<std::string>& lines, std::string* error) const {
    lines.clear();
    return ForEachLine(
        Order::OldestFirst,
        [&lines](const Line& line) {
            lines.push_back(line.text);
            return true;
        },
        error);
}

}  // namespace camflash
