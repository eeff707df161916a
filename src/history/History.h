#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/HistoryEntry.h"
#include "json/JsonValue.h"

namespace camflash {

// The record of every write, one JSON object per line in `history.jsonl` in the program's
// state folder (see platform/StateLocation.h). A line is appended with one write and flushed,
// never through a symbolic link, on a line of its own even when the file ends in a line cut
// short; an append that would take the file past 1 MiB first renames it to `history.1.jsonl`,
// so one older generation is kept and each file holds at most 1 MiB plus one line. Appends
// and rotations of every process (camflash and the desktop program alike) take turns under
// one lock, `history.lock` beside the file.
class History {
  public:
    static constexpr uint64_t kRotateAbove = 1u << 20;
    // The most of one line that reading keeps; an entry is far shorter, so a longer line is
    // no entry (a run of NUL bytes, a line that lost its end) and is not held whole.
    static constexpr size_t kLineKept = 64u << 10;
    // How long an append waits for the lock before it gives up, recording nothing.
    static constexpr int kLockWaitMs = 5000;

    // The history at `path`; its older generation and its lock are beside it.
    explicit History(std::string path);
    // The user's history; its path is empty when the system names no state folder.
    static History ForUser();

    const std::string& path() const { return path_; }
    std::string rotatedPath() const;
    std::string lockPath() const;

    // Appends `entry` (time and host filled in when empty), creating the folder when missing.
    // Returns false with the reason, naming the file, in `error`.
    bool Append(HistoryEntry entry, std::string* error) const;

    // One line of a history file as read.
    struct Line {
        std::string text;     // without its line end; its first kLineKept bytes when longer
        uint64_t length = 0;  // its whole length in bytes
        bool whole() const { return text.size() == length; }
    };
    enum class Order { OldestFirst, NewestFirst };

    // Calls `visit` with each line that is not empty, oldest first (the older generation,
    // then the current one) or newest first, until it returns false. The files are read in
    // pieces as they were when the walk began, so memory stays at about one line's worth
    // whatever they hold. A missing file has no lines. False with the reason in `error` when
    // a file is there but cannot be read.
    bool ForEachLine(Order order, const std::function<bool(const Line&)>& visit,
                     std::string* error) const;

    // The text of every line, oldest first: ForEachLine for callers that want them all.
    bool ReadLines(std::vector<std::string>& lines, std::string* error) const;

  private:
    // The path without its ".jsonl", or "" when it has none.
    std::string Stem() const;

    std::string path_;
};

}  // namespace camflash
