#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "device/DeviceDiscovery.h"
#include "device/HotplugMonitor.h"
#include "history/History.h"
#include "json/JsonValue.h"
#include "upgrade/DevicePoll.h"
#include "upgrade/FleetRun.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/VersionText.h"

namespace camflash::test {
namespace {

using namespace std::chrono_literals;

// Keeps the order of what the run told, one word and the camera's index per event, and the
// largest number of writes that were running at once.
class RecordingObserver : public FleetObserver {
  public:
    void OnPrepared(const FleetCamera& c) override { Log("prepared", c); }
    void OnWaitingIdle(const std::vector<const FleetCamera*>& cameras) override {
        for (const FleetCamera* c : cameras) Log("waiting-idle", *c);
    }
    void OnIdle(const FleetCamera& c) override { Log("idle", c); }
    void OnProgress(const FleetCamera& c, const UpgradeProgress&) override {
        std::lock_guard lock(mutex);
        if (c.phase() != FleetPhase::Writing) ++progressOutsideWrite;
        if (!writing.count(c.index)) {
            writing.insert(c.index);
            mostAtOnce = std::max(mostAtOnce, writing.size());
            events.push_back("writing " + std::to_string(c.index));
        }
    }
    void OnWritten(const FleetCamera& c, const UpgradeOutcome&) override {
        EXPECT_EQ(c.phase(), FleetPhase::Written);
        {
            std::lock_guard lock(mutex);
            writing.erase(c.index);
        }
        Log("written", c);
    }
    void OnWaiting(const std::vector<const FleetCamera*>& cameras) override {
        for (const FleetCamera* c : cameras) Log("waiting", *c);
    }
    void OnReturned(const FleetCamera& c) override {
        EXPECT_EQ(c.phase(), FleetPhase::Returned);
        Log("returned", c);
    }
    void OnRecordFailed(const FleetCamera& c, const std::string&) override { Log("unrecorded", c); }

    // The position of the first `event` in the log, or the log's size.
    size_t At(const std::string& event) const {
        return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::set<size_t> writing;
    size_t mostAtOnce = 0;
    int progressOutsideWrite = 0;

  private:
    void Log(const char* what, const FleetCamera& c) {
        std::lock_guard lock(mutex);
        events.push_back(std::string(what) + " " + std::to_string(c.index));
    }
};

struct FleetCase {
    const char* name;
    size_t cameras;
    std::map<size_t, sim::SimCameraConfig> only;  // cameras that differ from the others
    size_t jobs;
    std::optional<std::string> expect;
    std::vector<FleetOutcome> outcomes;
    size_t records;  // history lines: one per camera whose write began
};

sim::SimCameraConfig Restarting() {
    sim::SimCameraConfig config;
    config.awayTime = 300ms;  // long enough to be seen gone, short enough for a test
    config.nextUsb = std::array<uint8_t, 4>{2, 0, 16, 0};
    return config;
}

sim::SimCameraConfig Refusing() {
    sim::SimCameraConfig config = Restarting();
    config.faults = Faults({{14, 0, -1}});  // every EEPROM frame
    return config;
}

sim::SimCameraConfig Current() {
    sim::SimCameraConfig config = Restarting();
    config.usbVersion = {2, 0, 16, 0};
    return config;
}

// Several simulated cameras written all at once or in turns, each waited for at its port,
// verified against the expected version and recorded once.
TEST(FleetRun, WritesWaitsVerifiesAndRecordsEachCamera) {
    using O = FleetOutcome;
    const std::vector<FleetCase> cases = {
        {"all at once, verified", 3, {}, 0, "2.0.16", {O::Success, O::Success, O::Success}, 3},
        {"in turns, each waited for", 3, {}, 1, "2.0.16", {O::Success, O::Success, O::Success}, 3},
        {"in turns, one refuses",
         3,
         {{1, Refusing()}},
         1,
         "2.0.16",
         {O::Success, O::Failure, O::Success},
         3},
        {"back with another version", 2, {}, 2, "V2.0.17", {O::WrongVersion, O::WrongVersion}, 2},
        {"one already current", 2, {{0, Current()}}, 0, "2.0.16", {O::Current, O::Success}, 1},
        {"no wait, no version", 2, {}, 1, std::nullopt, {O::Success, O::Success}, 2},
    };
    TempDir dir;
    const ImageBytes image =
        std::make_shared<const std::vector<uint8_t>>(MakeBootImage(3000, 0x00));
    for (size_t n = 0; n < cases.size(); ++n) {
        const FleetCase& c = cases[n];
        SCOPED_TRACE(c.name);
        SimBackend backend(sim::SimSettings{c.cameras, Restarting(), c.only});
        const History history(dir.Path("history-" + std::to_string(n) + ".jsonl"));
        FleetSettings settings;
        settings.image = image;
        settings.filePath = dir.Path("fw.img");
        settings.single = false;
        settings.jobs = c.jobs;
        settings.expectVersion = c.expect;
        if (c.expect) settings.waitSeconds = 10;
        settings.history = &history;
        settings.newDevice = [&](const FleetCamera&) {
            return std::make_unique<CaptureVideo>(backend);
        };
        settings.list = [&] { return DiscoverDevices(backend, {}).entries; };
        settings.newMonitor = [&] { return backend.CreateHotplugMonitor(); };
        const DeviceTable table = DiscoverDevices(backend, {});
        ASSERT_EQ(table.entries.size(), c.cameras);
        std::vector<FleetCamera> cameras(c.cameras);
        for (size_t i = 0; i < c.cameras; ++i) {
            cameras[i].position = i;
            cameras[i].listed = table.entries[i];
        }
        RecordingObserver observer;
        FleetRun run(settings, std::move(cameras), observer);
        ASSERT_TRUE(run.Prepare());
        EXPECT_EQ(run.inTurns(), c.jobs > 0 && c.jobs < c.cameras);
        ASSERT_TRUE(run.Write());

        std::vector<FleetOutcome> outcomes;
        for (const FleetCamera& camera : run.cameras()) outcomes.push_back(camera.outcome);
        EXPECT_EQ(outcomes, c.outcomes);
        for (const FleetCamera& camera : run.cameras()) {
            const bool written = camera.outcome == O::Success || camera.outcome == O::WrongVersion;
            // A camera that came back carries the version it came back with.
            EXPECT_EQ(camera.after.has_value(), written && c.expect.has_value());
            if (camera.after) {
                EXPECT_EQ(camera.after->usb, "2.0.16");
            }
            if (written) {
                EXPECT_EQ(camera.bytes, PaddedLength(static_cast<uint32_t>(image->size())));
            }
        }
        if (c.jobs) {
            EXPECT_LE(observer.mostAtOnce, c.jobs);
        }
        EXPECT_EQ(observer.progressOutsideWrite, 0);
        // In turns with a wait, a camera's turn ends only once it is back.
        for (size_t i = 0; run.inTurns() && c.expect && i + 1 < c.cameras; ++i) {
            if (outcomes[i] != O::Success) continue;
            EXPECT_LT(observer.At("returned " + std::to_string(i)),
                      observer.At("writing " + std::to_string(i + 1)));
        }

        std::vector<std::string> lines;
        ASSERT_TRUE(history.ReadLines(lines, nullptr));
        ASSERT_EQ(lines.size(), c.records);
        size_t line = 0;
        for (const FleetCamera& camera : run.cameras()) {
            if (!camera.begun) continue;
            JsonValue parsed;
            ASSERT_TRUE(JsonValue::Parse(lines[line++], parsed));
            const JsonValue* json = &parsed;
            EXPECT_EQ(json->Find("node")->string(), camera.node());
            EXPECT_EQ(json->Find("result")->string(), FleetOutcomeName(camera.outcome));
            EXPECT_EQ(json->Find("protocol")->string(), "eeprom");
            EXPECT_EQ(json->Find("file")->string(), "fw.img");
            EXPECT_EQ(json->Find("size")->number(), 3000);
            EXPECT_EQ(json->Has("after"), camera.after.has_value());
        }
    }
}

// One camera named on its own: a camera that cannot be opened ends the run before anything is
// written or recorded.
TEST(FleetRun, SingleCameraThatCannotBeOpenedEndsTheRun) {
    TempDir dir;
    SimBackend backend(1, Restarting());
    const History history(dir.Path("history.jsonl"));
    FleetSettings settings;
    settings.history = &history;
    settings.newDevice = [&](const FleetCamera&) {
        return std::make_unique<CaptureVideo>(backend);
    };
    std::vector<FleetCamera> cameras(1);
    cameras[0].listed.id = DeviceIdentity{"sim:7", "sim:7"};
    RecordingObserver observer;
    FleetRun run(settings, std::move(cameras), observer);
    EXPECT_FALSE(run.Prepare());
    EXPECT_EQ(run.cameras()[0].outcome, FleetOutcome::NotOpened);
    EXPECT_LT(run.cameras()[0].refusal, 0);
    EXPECT_EQ(observer.events, std::vector<std::string>{"prepared 0"});
    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadLines(lines, nullptr));
    EXPECT_TRUE(lines.empty());
}

// A camera another program streams from: left alone with nothing sent to it, waited for until
// it is free, or written anyway; the others go ahead either way.
TEST(FleetRun, CameraInUseIsNotWrittenUnlessFreedOrIgnored) {
    using O = FleetOutcome;
    sim::SimCameraConfig inCall = Restarting();
    inCall.inUse = true;
    sim::SimCameraConfig briefCall = Restarting();
    briefCall.inUseFor = 600ms;
    const struct {
        const char* name;
        sim::SimCameraConfig second;
        std::optional<int> waitIdle;
        bool ignore;
        O outcome;
        bool sentToIt;
        std::vector<std::string> waitEvents;
    } cases[] = {
        {"in a call", inCall, std::nullopt, false, O::InUse, false, {}},
        {"written anyway", inCall, std::nullopt, true, O::Success, true, {}},
        {"free in time", briefCall, 5, false, O::Success, true, {"waiting-idle 1", "idle 1"}},
        {"still in a call", inCall, 1, false, O::InUse, false, {"waiting-idle 1", "prepared 1"}},
    };
    TempDir dir;
    const ImageBytes image =
        std::make_shared<const std::vector<uint8_t>>(MakeBootImage(3000, 0x00));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimBackend backend(sim::SimSettings{3, Restarting(), {{1, c.second}}});
        const History history(dir.Path(std::string(c.name) + ".jsonl"));
        FleetSettings settings;
        settings.image = image;
        settings.filePath = dir.Path("fw.img");
        settings.single = false;
        settings.history = &history;
        settings.waitIdleSeconds = c.waitIdle;
        settings.ignoreInUse = c.ignore;
        settings.idleInterval = 200ms;
        std::chrono::milliseconds paused{0};
        settings.idlePause = [&paused](std::chrono::milliseconds step) {
            paused += step;
            std::this_thread::sleep_for(step);
        };
        settings.newDevice = [&](const FleetCamera&) {
            return std::make_unique<CaptureVideo>(backend);
        };
        const DeviceTable table = DiscoverDevices(backend, {});
        ASSERT_EQ(table.entries.size(), 3u);
        std::vector<FleetCamera> cameras(3);
        for (size_t i = 0; i < 3; ++i) {
            cameras[i].position = i;
            cameras[i].listed = table.entries[i];
        }
        for (size_t i = 0; i < 3; ++i) backend.camera(i).ClearLog();
        RecordingObserver observer;
        FleetRun run(settings, std::move(cameras), observer);
        ASSERT_TRUE(run.Prepare());
        ASSERT_TRUE(run.Write());

        const auto& result = run.cameras();
        EXPECT_EQ(result[0].outcome, O::Success);
        EXPECT_EQ(result[1].outcome, c.outcome);
        EXPECT_EQ(result[2].outcome, O::Success);
        EXPECT_FALSE(result[0].inUse);
        EXPECT_TRUE(result[1].inUse);
        EXPECT_EQ(backend.camera(1).log().empty(), !c.sentToIt);
        EXPECT_FALSE(backend.camera(0).log().empty());
        std::vector<std::string> waitEvents;
        for (const std::string& e : observer.events)
            if (e.find(" 1") != std::string::npos && e.rfind("writ", 0) != 0 &&
                e.rfind("return", 0) != 0)
                waitEvents.push_back(e);
        if (c.outcome == O::InUse && !c.waitIdle) {
            EXPECT_EQ(waitEvents, std::vector<std::string>{"prepared 1"});
        } else {
            EXPECT_EQ(waitEvents, c.waitEvents);
        }
        // The others do not wait for it: they are written before its wait begins.
        if (c.waitIdle) {
            EXPECT_LT(observer.At("written 0"), observer.At("waiting-idle 1"));
            EXPECT_LT(observer.At("written 2"), observer.At("waiting-idle 1"));
        }
        // Still in a call: the whole wait, in steps of the interval; freed: ended early.
        if (c.waitIdle && c.outcome == O::InUse) {
            EXPECT_EQ(paused, std::chrono::milliseconds(*c.waitIdle * 1000));
        } else if (c.waitIdle) {
            EXPECT_GE(paused, 200ms);
            EXPECT_LT(paused, std::chrono::milliseconds(*c.waitIdle * 1000));
        } else {
            EXPECT_EQ(paused, 0ms);
        }
        // Only written cameras are recorded.
        std::vector<std::string> lines;
        ASSERT_TRUE(history.ReadLines(lines, nullptr));
        EXPECT_EQ(lines.size(), c.outcome == O::InUse ? 2u : 3u);
    }
}

// One camera named on its own and in a call: the run ends before anything is sent to it.
TEST(FleetRun, SingleCameraInUseEndsTheRun) {
    sim::SimCameraConfig config = Restarting();
    config.inUse = true;
    SimBackend backend(1, config);
    FleetSettings settings;
    settings.newDevice = [&](const FleetCamera&) {
        return std::make_unique<CaptureVideo>(backend);
    };
    std::vector<FleetCamera> cameras(1);
    cameras[0].listed = DiscoverDevices(backend, {}).entries.at(0);
    backend.camera(0).ClearLog();
    RecordingObserver observer;
    FleetRun run(settings, std::move(cameras), observer);
    EXPECT_FALSE(run.Prepare());
    EXPECT_EQ(run.cameras()[0].outcome, FleetOutcome::InUse);
    EXPECT_STREQ(FleetOutcomeName(FleetOutcome::InUse), "in-use");
    EXPECT_EQ(observer.events, std::vector<std::string>{"prepared 0"});
    EXPECT_TRUE(backend.camera(0).log().empty());
}

// The version compare the fleet run verifies with and `check` decides by.
TEST(VersionText, ComparesPartByPart) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2.0.16", "V2.0.16.0", true}, {"v2.0.16", "2.0.16", true}, {"2.0.16", "2.0.17", false},
        {"2.0.16", "2.0.16.1", false}, {"-", "-", false},           {"2.0.16", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameVersion(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(WithoutV("V2.0.16"), "2.0.16");
    EXPECT_EQ(WithoutV("v2"), "2");
    EXPECT_EQ(WithoutV("2.0"), "2.0");
    EXPECT_EQ(WithoutV(""), "");
}

// A monitor whose events the test posts.
class PostedEvents : public HotplugMonitor {
  public:
    bool Wait(int) override { return pending > 0; }
    int NativeHandle() const override { return -1; }
    std::vector<HotplugEvent> ReadEvents() override {
        std::vector<HotplugEvent> events(static_cast<size_t>(pending),
                                         HotplugEvent{HotplugEvent::Kind::Added, "sim:0"});
        pending = 0;
        return events;
    }
    int pending = 0;
};

// The pace of the looks: at once, after an event, else not before the interval; events are
// taken even while nothing is waited for, so an old one does not bring a look later.
TEST(DevicePoll, LooksAtOnceOnEventsAndAtTheInterval) {
    PostedEvents monitor;
    DevicePoll poll(&monitor);
    EXPECT_TRUE(poll.Due(true));
    EXPECT_FALSE(poll.Due(true));
    monitor.pending = 2;
    EXPECT_FALSE(poll.Due(false));
    EXPECT_EQ(monitor.pending, 0);
    EXPECT_FALSE(poll.Due(true));
    monitor.pending = 1;
    EXPECT_TRUE(poll.Due(true));
    std::this_thread::sleep_for(DevicePoll::kLookInterval + 20ms);
    EXPECT_TRUE(poll.Due(true));
}

// A wait whose time is up has made its last look at or after the deadline, so a look that
// settles what is overdue always runs once more.
TEST(DevicePoll, TheLastLookIsAtTheDeadline) {
    DevicePoll poll(nullptr);
    const auto deadline = DevicePoll::Clock::now() + 50ms;
    int looks = 0;
    bool lookedLate = false;
    EXPECT_EQ(poll.Until(deadline,
                         [&] {
                             ++looks;
                             lookedLate = lookedLate || DevicePoll::Clock::now() >= deadline;
                             return false;
                         }),
              DevicePoll::End::TimeUp);
    EXPECT_TRUE(lookedLate);
    EXPECT_GE(looks, 2);
    EXPECT_EQ(poll.Until(deadline, [] { return true; }), DevicePoll::End::Done);
}

}  // namespace
}  // namespace camflash::test
