#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::test {
namespace {

using namespace std::chrono_literals;

// Generous bound that only turns a deadlock into a failure instead of a hung test run.
constexpr auto kDeadlockGuard = 20s;

// A window thread with a queue of calls, like a GUI event loop.
class WindowThread {
  public:
    WindowThread() : thread_([this] { Run(); }) {}
    ~WindowThread() {
        Post(nullptr);
        thread_.join();
    }
    void Post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(call));
        }
        wake_.notify_one();
    }
    std::thread::id id() const { return thread_.get_id(); }

  private:
    void Run() {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                call = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!call) return;
            call();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

// Delivers each message with a blocking queued call to the window thread, the way the desktop
// program does; the window side drops messages once the job is detached.
class QueuedSink : public UpgradeSink {
  public:
    QueuedSink(WindowThread& window, UpgradeJob& job) : window_(window), job_(job) {}
    void Send(uint32_t message, uint32_t wParam) override {
        auto handled = std::make_shared<std::promise<void>>();
        auto done = handled->get_future();
        ++queued;
        window_.Post([this, handled, message, wParam] {
            --queued;
            if (job_.IsAttached()) {  // window thread only
                delivered.push_back({message, wParam});
                if (afterDelivery) afterDelivery(delivered.size());
            }
            handled->set_value();
        });
        done.wait();
    }
    std::vector<Message> delivered;
    std::function<void(size_t count)> afterDelivery;  // runs on the window thread
    std::atomic<int> queued{0};  // calls posted and not yet handled: their senders wait

  private:
    WindowThread& window_;
    UpgradeJob& job_;
};

TEST(UpgradeJob, DetachOnTheWindowThreadWhileTheWorkerWaitsForItNeitherBlocksNorDelivers) {
    TempDir dir;
    SimRig rig(Polling({4}));  // the packet poll would go on for ever
    WindowThread window;
    auto job = std::make_shared<UpgradeJob>();
    job->device = &rig.video;
    job->filePath = dir.Write("fw.bin", MakeBytes(500));
    job->UpgradeMode = kUpgradeModePacket;
    job->sleep = [](uint32_t) { std::this_thread::sleep_for(1ms); };
    auto sink = std::make_shared<QueuedSink>(window, *job);
    std::weak_ptr<UpgradeJob> watch = job;

    // On the window thread: once the worker waits in a send whose call is queued behind this
    // one, close the "dialog". The worker needs no window to get there: it polls, then sends.
    std::promise<size_t> detached;
    sink->afterDelivery = [&](size_t count) {
        if (count != 12) return;
        window.Post([&] {
            while (sink->queued == 0) std::this_thread::yield();
            job->Detach();  // must return at once although a send waits for this thread
            detached.set_value(sink->delivered.size());
        });
    };
    job->AttachSink(sink, window.id());
    auto worker = std::make_unique<UpgradeRunner>(job);
    ASSERT_TRUE(worker->started());
    auto detachedAt = detached.get_future();
    ASSERT_EQ(detachedAt.wait_for(kDeadlockGuard), std::future_status::ready);
    const size_t deliveredBeforeDetach = detachedAt.get();

    job.reset();  // the window's reference goes; the worker keeps the job alive
    auto ended = std::async(std::launch::async, [&] { worker->Wait(); });
    ASSERT_EQ(ended.wait_for(kDeadlockGuard), std::future_status::ready);
    EXPECT_TRUE(watch.expired());

    std::promise<size_t> count;
    window.Post([&] { count.set_value(sink->delivered.size()); });
    EXPECT_EQ(count.get_future().get(), deliveredBeforeDetach);  // nothing after Detach
    EXPECT_GE(deliveredBeforeDetach, 12u);
}

TEST(UpgradeJob, DetachFromAnotherThreadWaitsForTheSendInProgress) {
    class GateSink : public UpgradeSink {
      public:
        void Send(uint32_t, uint32_t) override {
            std::unique_lock lock(mutex);
            ++calls;
            entered.notify_all();
            open.wait(lock, [&] { return released; });
        }
        std::mutex mutex;
        std::condition_variable entered, open;
        bool released = false;
        int calls = 0;
    };
    UpgradeJob job;
    auto sink = std::make_shared<GateSink>();
    job.AttachSink(sink);
    std::thread sender([&] { EXPECT_TRUE(job.Send(WM_UPGRADE_PROGRESS, 40)); });
    {
        std::unique_lock lock(sink->mutex);
        sink->entered.wait(lock, [&] { return sink->calls == 1; });
    }
    std::atomic<bool> detachReturned{false};
    std::thread closer([&] {
        job.Detach();
        detachReturned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(detachReturned) << "Detach returned while the sink was still handling a send";
    {
        std::lock_guard lock(sink->mutex);
        sink->released = true;
    }
    sink->open.notify_all();
    sender.join();
    closer.join();
    EXPECT_TRUE(detachReturned);
    EXPECT_FALSE(job.IsAttached());
    EXPECT_EQ(job.stopRequested, 1);
    EXPECT_FALSE(job.Send(WM_UPGRADE_STATUS, 1));  // later sends never reach the sink
    EXPECT_EQ(sink->calls, 1);
    job.Detach();  // idempotent
}

TEST(UpgradeJob, WithoutASinkSendsAreDropped) {
    UpgradeJob job;
    EXPECT_FALSE(job.IsAttached());
    EXPECT_FALSE(job.Send(WM_UPGRADE_STATUS, 1));
    job.Detach();
}

TEST(UpgradeWorkers, TheModePicksTheWorker) {
    struct Case {
        int32_t mode;
        uint32_t firstSelector;
    };
    const std::vector<Case> cases = {{2, 7}, {3, 7}, {1, 9}, {0, 9}, {-4, 9}};
    TempDir dir;
    const std::string path = dir.Write("fw.img", MakeBootImage(600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SimRig rig;  // the camera's own verdicts: packet 1, block 6, EEPROM complete
        JobRig job(rig.video, path, c.mode);
        UpgradeRunner worker(job.job);
        ASSERT_TRUE(worker.started());
        worker.Wait();
        EXPECT_FALSE(worker.running());
        const auto log = rig.camera.log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].selector, c.firstSelector);
        // The EEPROM write uses selector 14, the block upload 8, the packet upload neither.
        bool eeprom = false, blocks = false;
        for (const sim::SimRequest& r : log) {
            eeprom |= r.selector == 14;
            blocks |= r.selector == 8;
        }
        EXPECT_EQ(eeprom, c.mode == 2);
        EXPECT_EQ(blocks, c.mode == 3);
        EXPECT_EQ(job.messages().back(), (Message{WM_UPGRADE_STATUS, 1}));
    }
}

TEST(UpgradeWorkers, NothingStartsWithoutPathOrDevice) {
    SimRig rig;
    JobRig noPath(rig.video, "", kUpgradeModeEeprom);
    JobRig noDevice(rig.video, "/tmp/x.img", kUpgradeModeEeprom);
    noDevice.job->device = nullptr;
    for (const auto& job : {noPath.job, noDevice.job, std::shared_ptr<UpgradeJob>()}) {
        UpgradeRunner runner(job);
        EXPECT_FALSE(runner.started());
        EXPECT_FALSE(runner.running());
        EXPECT_TRUE(runner.WaitFor(std::chrono::milliseconds(0)));
        runner.Wait();
    }
    EXPECT_EQ(rig.camera.requestCount(), 0u);
}

TEST(UpgradeRunner, WaitForReturnsAtTheTimeoutWhileTheWorkerRunsAndOnceItHasEnded) {
    TempDir dir;
    SimRig rig(Polling({4}));  // the packet poll goes on until it is asked to stop
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(500)), kUpgradeModePacket);
    job.job->sleep = [](uint32_t) { std::this_thread::sleep_for(1ms); };
    UpgradeRunner runner(job.job);
    ASSERT_TRUE(runner.started());
    EXPECT_FALSE(runner.WaitFor(50ms));
    EXPECT_TRUE(runner.running());
    // The poll clears the request as it begins, so ask until the worker has seen it.
    const auto deadline = std::chrono::steady_clock::now() + kDeadlockGuard;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        job.job->stopRequested = 1;
        ended = runner.WaitFor(10ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(runner.running());
    EXPECT_TRUE(runner.WaitFor(0ms));  // also after the thread was joined
    runner.Wait();
}

}  // namespace
}  // namespace camflash::test
