#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryEntry.h"
#include "json/JsonValue.h"

namespace camflash {

// The record of every write, one JSON object per line in `history.jsonl` in the program's
// state folder (see platform/StateLocation.h). A line is appended with one write and flushed,
// never through a symbolic link; an append that would take the file past 1 MiB first renames
// it to `history.1.jsonl`, so one older generation is kept.
class History {
  public:
    static constexpr uint64_t kRotateAbove = 1u << 20;

    // The history at `path`; its older generation is beside it.
    explicit History(std::string path);
    // The user's history; its path is empty when the system names no state folder.
    static History ForUser();

    const std::string& path() const { return path_; }
    std::string rotatedPath() const;

    // Appends `entry` (time and host filled in when empty), creating the folder when missing.
    // Returns false with the reason, naming the file, in `error`.
    bool Append(HistoryEntry entry, std::string* error) const;

    // Every line of the older generation, then of the current one, oldest first, without their
    // line ends; a missing file has none. False with the reason in `error` when a file is there
    // but cannot be read.
    bool ReadLines(std::vector<std::string>& lines, std::string* error) const;

  private:
    std::string path_;
};

}  // namespace camflash
