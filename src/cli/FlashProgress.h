#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "cli/CliConsole.h"

namespace camflash {

// Shows the upload's real progress (bytes the camera accepted of the total) on stderr: a bar
// with rate and time left on a terminal, otherwise one line per 10 % at most.
class FlashProgress {
  public:
    using Clock = std::chrono::steady_clock;

    // `label` (a camera's node) starts each line when several cameras are written at once.
    explicit FlashProgress(CliConsole& console, std::string label = "");

    // From the engine's progress observer (worker thread).
    void OnBytes(uint64_t sent, uint64_t total);
    // Redraws the bar (terminal only); called regularly by the waiting thread.
    void Redraw();
    // Clears the bar before the final messages.
    void Finish();

    // The bar line as it stands, "" before the first byte; for a display of several bars.
    std::string Line() const;

    uint64_t sent() const;
    uint64_t total() const;

    // The bar line for `sent` of `total` after `seconds`, e.g.
    // "[##########----------]  50%  128.0 of 256.0 KiB  42.7 KiB/s  0:03 left".
    static std::string BarLine(uint64_t sent, uint64_t total, double seconds);
    // Which tenth (0..10) `sent` of `total` has reached; 10 for a total of 0.
    static int Decile(uint64_t sent, uint64_t total);

  private:
    CliConsole& console_;
    std::string label_;
    mutable std::mutex mutex_;
    Clock::time_point start_;
    bool started_ = false;
    uint64_t sent_ = 0;
    uint64_t total_ = 0;
    int lastDecile_ = 0;
};

}  // namespace camflash
