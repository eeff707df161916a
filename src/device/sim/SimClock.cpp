/*
 * Runs one-shot callbacks from a multimap ordered by due time and guarded by one mutex. CallAt
 * files a callback; Advance on a manual clock, or the worker thread in Run on a real one, takes it
 * out once it is due and calls it with the mutex released, so the callback may use the clock
 * again. Callbacks still pending when the clock is destroyed are dropped.
 */
#include "device/sim/SimClock.h"

#include <vector>

namespace camflash::sim {

std::shared_ptr<SimClock> SimClock::Real() {
    return std::shared_ptr<SimClock>(new SimClock(false));
}

std::shared_ptr<SimClock> SimClock::Manual() {
    return std::shared_ptr<SimClock>(new SimClock(true));
}

SimClock::SimClock(bool manual) : manual_(manual) {}

SimClock::~SimClock() {
    {
        // Set under the mutex so that the worker cannot miss it between testing the flag and
        // starting to wait.
        std::lock_guard lock(timers_->mutex);
        timers_->stopping = true;
    }
    timers_->wake.notify_all();
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();  // it sees `stopping` and ends; it holds its own share of timers_
    else
        worker_.join();
}

SimClock::TimePoint SimClock::Now() const {
    if (!manual_) return std::chrono::steady_clock::now();
    std::lock_guard lock(timers_->mutex);
    return manualNow_;
}

void SimClock::Advance(Duration by) {
    if (!manual_) return;
    // Callbacks are collected before any runs, so a timer that one of them schedules waits for the
    // next Advance even if it is already due.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(timers_->mutex);
        manualNow_ += by;
        auto& all = timers_->due;
        while (!all.empty() && all.begin()->first <= manualNow_) {
            due.push_back(std::move(all.begin()->second));
            all.erase(all.begin());
        }
    }
    for (auto& fn : due) fn();
}

void SimClock::CallAt(TimePoint when, std::function<void()> fn) {
    std::lock_guard lock(timers_->mutex);
    timers_->due.emplace(when, std::move(fn));
    if (manual_) return;
    if (!worker_.joinable()) worker_ = std::thread(&SimClock::Run, timers_);
    // The worker may be sleeping until a later timer; waking it makes it look again at which one
    // is first.
    timers_->wake.notify_all();
}

void SimClock::Run(const std::shared_ptr<Timers>& timers) {
    std::unique_lock lock(timers->mutex);
    while (!timers->stopping) {
        if (timers->due.empty()) {
            timers->wake.wait(lock);
            continue;
        }
        const TimePoint first = timers->due.begin()->first;
        if (std::chrono::steady_clock::now() < first) {
            timers->wake.wait_until(lock, first);
            continue;
        }
        auto fn = std::move(timers->due.begin()->second);
        timers->due.erase(timers->due.begin());
        lock.unlock();
        fn();
        fn = nullptr;  // release what it captured before taking the lock again
        lock.lock();
    }
}

}  // namespace camflash::sim
