/*
 * Keeps the latest byte counts of one upload and turns them into progress text. OnBytes stores
 * each report under the mutex, and Line, sent and total read under the same mutex, so another
 * thread can draw while the upload reports. On a terminal Redraw shows the bar; otherwise OnBytes
 * itself writes a note when a new tenth is reached.
 */
#include "cli/FlashProgress.h"

#include <cstdio>
#include <utility>

namespace camflash {

FlashProgress::FlashProgress(CliConsole& console, std::string label)
    : console_(console), label_(std::move(label)) {}

// Integer division rounds down: 255 of 256 bytes gives 9, and 10 comes only at the full total.
int FlashProgress::Decile(uint64_t sent, uint64_t total) {
    if (total == 0 || sent >= total) return 10;
    return static_cast<int>(sent * 10 / total);
}

std::string FlashProgress::BarLine(uint64_t sent, uint64_t total, double seconds) {
    constexpr int kWidth = 24;
    const double fraction = total ? static_cast<double>(sent) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    char rate[48] = "";
    char left[32] = "";
    // Leaves rate and time out until there is enough to divide by. 128 of 256 KiB after 3 s gives
    // 12 filled cells, 42.7 KiB/s and 0:03 left.
    if (seconds > 0.05 && sent > 0) {
        const double perSecond = static_cast<double>(sent) / seconds;
        std::snprintf(rate, sizeof rate, "  %.1f KiB/s", perSecond / 1024.0);
        const auto remaining =
            static_cast<long>((static_cast<double>(total - sent)) / perSecond + 0.5);
        std::snprintf(left, sizeof left, "  %ld:%02ld left", remaining / 60, remaining % 60);
    }
    char line[160];
    std::snprintf(line, sizeof line, "[%s] %3d%%  %.1f of %.1f KiB%s%s", bar.c_str(),
                  static_cast<int>(fraction * 100), static_cast<double>(sent) / 1024.0,
                  static_cast<double>(total) / 1024.0, rate, left);
    return line;
}

void FlashProgress::OnBytes(uint64_t sent, uint64_t total) {
    int decile;
    {
        std::lock_guard lock(mutex_);
        // The clock starts at the first report, so time before it doesn't lower the rate.
        if (!started_) {
            start_ = Clock::now();
            started_ = true;
        }
        sent_ = sent;
        total_ = total;
        decile = Decile(sent, total);
        // Starting from 0, nothing is noted below 10 %; a jump from 5 % to 37 % gives one note,
        // "30%".
        if (decile <= lastDecile_) return;
        lastDecile_ = decile;
    }
    // Written after the lock is released, so console output doesn't hold up readers of the counts.
    if (!console_.stderrIsTerminal())
        console_.Note("progress: " + (label_.empty() ? "" : label_ + ": ") +
                      std::to_string(decile * 10) + "% (" + std::to_string(sent) + " of " +
                      std::to_string(total) + " bytes)");
}

std::string FlashProgress::Line() const {
    std::lock_guard lock(mutex_);
    if (!started_) return "";
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return BarLine(sent_, total_, seconds);
}

void FlashProgress::Redraw() {
    if (!console_.stderrIsTerminal()) return;
    const std::string line = Line();
    if (!line.empty()) console_.Progress(line);
}

void FlashProgress::Finish() {
    console_.Progress("");
}

uint64_t FlashProgress::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

uint64_t FlashProgress::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace camflash
