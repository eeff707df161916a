/*
 * Appends one JSON line per camera write to a history file and reads those lines back. Append and
 * ReadLines share only path_, and both take the older generation's name from rotatedPath, so
 * writer and reader agree on the two files. An empty path_ stands for "no state folder": appending
 * then fails with a reason, while reading succeeds with no lines.
 */
#include "history/History.h"

#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/HostInfo.h"
#include "platform/StateLocation.h"

namespace camflash {

namespace {

// Two generations of at most 1 MiB each, plus room for one line that was larger by itself.
constexpr size_t kReadLimit = 8u << 20;

// `err` is an errno value. ELOOP gets its own wording because the system's text for it speaks of
// too many links, not of one that was refused.
std::string Reason(const std::string& path, int err) {
    if (err == ELOOP) return path + ": is a symbolic link; not followed";
    return path + ": " + std::strerror(err);
}

}  // namespace

History::History(std::string path) : path_(std::move(path)) {}

History History::ForUser() {
    const std::string folder = ProgramStateFolder();
    return History(folder.empty() ? std::string() : PathInFolder(folder, "history.jsonl"));
}

// The number goes before the suffix: "history.jsonl" gives "history.1.jsonl", while a path without
// that suffix, such as "log", gives "log.1".
std::string History::rotatedPath() const {
    const std::string suffix = ".jsonl";
    if (path_.size() >= suffix.size() &&
        path_.compare(path_.size() - suffix.size(), suffix.size(), suffix) == 0)
        return path_.substr(0, path_.size() - suffix.size()) + ".1" + suffix;
    return path_ + ".1";
}

bool History::Append(HistoryEntry entry, std::string* error) const {
    if (path_.empty()) {
        if (error) *error = "no folder for it (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (entry.time.empty()) entry.time = UtcTimestamp();
    if (entry.host.empty()) entry.host = HostName();
    // The line end is part of the string, so record and terminator go out in the same AppendToFile
    // call.
    const std::string line = entry.ToJson().Dump() + "\n";
    if (const int err = CreateFolders(ParentFolder(path_)); err != 0) {
        if (error) *error = Reason(ParentFolder(path_), err);
        return false;
    }
    if (const int err = AppendToFile(path_, line, kRotateAbove, rotatedPath()); err != 0) {
        if (error) *error = Reason(path_, err);
        return false;
    }
    return true;
}

bool History::ReadLines(std::vector<std::string>& lines, std::string* error) const {
    lines.clear();
    if (path_.empty()) return true;
    for (const std::string& path : {rotatedPath(), path_}) {
        FileReadOptions options;
        options.limit = kReadLimit;
        options.followSymlink = false;
        const FileReadResult r = ReadFile(path, options);
        if (r.outcome != FileReadResult::Outcome::Ok) {
            // No such file is normal here: there is no older generation until the first rotation,
            // and no current file before the first append.
            if (r.outcome == FileReadResult::Outcome::Failed && r.error == ENOENT) continue;
            // A result without an errno is reported as EIO, since strerror(0) would describe
            // success.
            if (error) *error = Reason(path, r.error ? r.error : EIO);
            return false;
        }
        std::string text(r.bytes.begin(), r.bytes.end());
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            // Empty lines are skipped, and a last line without its line end still counts: "a\n\nb"
            // gives "a" and "b".
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return true;
}

}  // namespace camflash
