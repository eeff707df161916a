/*
 * Checks how simulated cameras leave and rejoin the bus, and what listings, open channels and
 * hotplug monitors see of it. A restart, an unplug or a fault takes a camera away; monitors queue
 * the resulting Removed and Added events until ReadEvents takes them. On a manual clock a
 * restarted camera returns once the test has advanced the time far enough. Two tests use the real
 * clock, one for its timer and one for requests running beside a listing thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PortableTest.h"
#include "SimDriver.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"

using namespace camflash;
using namespace camflash::sim;
using namespace camflash::sim::test;
using namespace std::chrono_literals;

namespace {

// Both ways of waiting agree: the queue and the descriptor a window would watch (where the
// platform has one).
bool Readable(HotplugMonitor& m, int timeoutMs = 0) {
    // Wait leaves the events in the queue, so the descriptor can be checked after it and
    // ReadEvents still finds them.
    const bool waited = m.Wait(timeoutMs);
    // A negative handle means there is no descriptor, and the result of Wait counts alone.
    if (m.NativeHandle() < 0) return waited;
    const bool handle = camflash::test::DescriptorReadable(m.NativeHandle());
    EXPECT_EQ(waited, handle);
    return waited && handle;
}

std::vector<std::string> Listed(SimBackend& b) {
    std::vector<DeviceEntry> entries;
    EXPECT_EQ(b.Enumerate(entries), 0);
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id.key + "=" + e.name);
    // The order of the listing is kept, so comparing with an expected vector checks the order too.
    return out;
}

// Selector 24 with one zero byte restarts the camera. The request itself still succeeds; those
// after it find the camera gone.
Status Reboot(CameraChannel& ch) {
    uint8_t zero = 0;
    return ch.Control(kMainUnit, 24, kSet, &zero, 1);
}

// Serves as a probe: its status tells whether this channel still reaches a camera.
Status ReadVersion(CameraChannel& ch) {
    std::vector<uint8_t> buf(60);
    return ch.Control(kMainUnit, 4, kGet, buf.data(), 60);
}

bool SameEvent(const HotplugEvent& e, HotplugEvent::Kind kind, const std::string& node) {
    return e.kind == kind && e.node == node;
}

SimSettings Settings(const char* text) {
    SimSettings settings;
    std::string error;
    EXPECT_TRUE(ParseSimSettings(text, settings, &error)) << error;
    return settings;
}

}  // namespace

TEST(SimPresence, RebootLeavesTheBusAndComesBackWithEvents) {
    auto clock = SimClock::Manual();
    // The empty configuration keeps the default away time of 1500 ms, on which the clock steps
    // below depend.
    SimBackend backend(2, {}, clock);
    auto monitor = backend.CreateHotplugMonitor();
    ASSERT_NE(monitor, nullptr);
#ifdef _WIN32
    EXPECT_EQ(monitor->NativeHandle(), -1);  // no descriptor a Windows notifier could watch
#else
    ASSERT_GE(monitor->NativeHandle(), 0);
#endif
    // Cameras present when a monitor is created are not announced as arrivals.
    EXPECT_FALSE(Readable(*monitor));
    EXPECT_EQ(Listed(backend), (std::vector<std::string>{"sim:0=Simulated Conference Camera",
                                                         "sim:1=Simulated Conference Camera"}));

    // This channel is opened before the restart and kept, so that it can be tried again during the
    // absence and after the return.
    std::unique_ptr<CameraChannel> old;
    ASSERT_EQ(backend.Open({"sim:1", "sim:1"}, old), 0);
    ASSERT_EQ(Reboot(*old), 0);

    ASSERT_TRUE(Readable(*monitor));
    auto events = monitor->ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(SameEvent(events[0], HotplugEvent::Kind::Removed, "sim:1"));
    EXPECT_FALSE(Readable(*monitor));  // drained
    EXPECT_EQ(Listed(backend), (std::vector<std::string>{"sim:0=Simulated Conference Camera"}));
    std::unique_ptr<CameraChannel> during;
    // A camera that is away cannot be opened, and the output pointer stays null.
    EXPECT_EQ(backend.Open({"sim:1", "sim:1"}, during), kStatusDeviceNotConnected);
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(ReadVersion(*old), kStatusDeviceNotConnected);

    // One millisecond short of the 1500 the camera is still away. The next step lands exactly on
    // the limit, which is enough to bring it back.
    clock->Advance(1499ms);
    EXPECT_FALSE(Readable(*monitor));
    clock->Advance(1ms);
    ASSERT_TRUE(Readable(*monitor));
    events = monitor->ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(SameEvent(events[0], HotplugEvent::Kind::Added, "sim:1"));
    EXPECT_EQ(Listed(backend).size(), 2u);

    // A handle from before the restart stays dead; a new one works.
    EXPECT_EQ(ReadVersion(*old), kStatusDeviceNotConnected);
    std::unique_ptr<CameraChannel> fresh;
    ASSERT_EQ(backend.Open({"sim:1", "sim:1"}, fresh), 0);
    EXPECT_EQ(ReadVersion(*fresh), 0);
    // The count belongs to one camera: restarting camera 1 leaves that of camera 0 at zero.
    EXPECT_EQ(backend.camera(1).reboots(), 1u);
    EXPECT_EQ(backend.camera(0).reboots(), 0u);
}

TEST(SimPresence, NewNameIsListedAfterTheRestart) {
    auto clock = SimClock::Manual();
    SimCameraConfig config;
    config.awayTime = 0ms;
    SimBackend backend(1, config, clock);
    auto& cam = backend.camera(0);
    std::vector<uint8_t> name(64, 0);
    const std::string text = "Boardroom";
    std::copy(text.begin(), text.end(), name.begin());
    // The write changes the stored name, but the listing goes on showing the old one until the
    // camera has left and come back.
    ASSERT_EQ(cam.Handle(kNamingUnit, 1, kSet, name.data(), 64), 0);
    EXPECT_EQ(Listed(backend), (std::vector<std::string>{"sim:0=Simulated Conference Camera"}));
    cam.Reboot();
    // With no away time the camera is back at the next look, after a removal and an arrival.
    EXPECT_EQ(Listed(backend), (std::vector<std::string>{"sim:0=Boardroom"}));
}

TEST(SimPresence, EveryMonitorSeesEveryEventAndClosedOnesAreLeftOut) {
    auto clock = SimClock::Manual();
    SimBackend backend(1, {}, clock);
    auto first = backend.CreateHotplugMonitor();
    { auto gone = backend.CreateHotplugMonitor(); }
    // Created after a monitor that is already closed, so events must still reach this one once the
    // closed one has dropped out.
    auto second = backend.CreateHotplugMonitor();
    // Both changes happen before a monitor is read. They must be queued as two events in order,
    // not cancel out because the camera is present again.
    backend.camera(0).Unplug();
    backend.camera(0).Replug();
    // Each monitor has a queue of its own: reading the first must not take the events away from
    // the second.
    for (auto* m : {first.get(), second.get()}) {
        const auto events = m->ReadEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(SameEvent(events[0], HotplugEvent::Kind::Removed, "sim:0"));
        EXPECT_TRUE(SameEvent(events[1], HotplugEvent::Kind::Added, "sim:0"));
    }
}

TEST(SimPresence, RealClockBringsTheCameraBackOnItsOwn) {
    SimCameraConfig config;
    config.awayTime = 20ms;
    SimBackend backend(1, config);
    auto monitor = backend.CreateHotplugMonitor();
    backend.camera(0).Reboot();
    std::vector<HotplugEvent> events;
    // Nobody looks at the camera: the arrival must come from the clock's own timer.
    for (int i = 0; i < 50 && events.size() < 2; ++i) {
        // A round waits up to 100 ms, so 50 rounds limit the test to about five seconds. The
        // removal may be read on its own, which is why events are gathered over several rounds.
        if (!Readable(*monitor, 100)) continue;
        for (auto& e : monitor->ReadEvents()) events.push_back(e);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(SameEvent(events[1], HotplugEvent::Kind::Added, "sim:0"));
}

TEST(SimPresence, UnplugAfterNRequestsIsForGood) {
    auto clock = SimClock::Manual();
    SimBackend backend(Settings("unplug-after=3"), clock);
    auto monitor = backend.CreateHotplugMonitor();
    auto& cam = backend.camera(0);
    std::vector<uint8_t> buf(60);
    // Positions 0 to 2 are answered and cause no event. The camera leaves only when request 3
    // arrives, and that request already gets the device-gone status.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(cam, 4, buf), 0) << i;
    EXPECT_FALSE(Readable(*monitor));
    EXPECT_EQ(Get(cam, 4, buf), kStatusDeviceNotConnected);
    ASSERT_TRUE(Readable(*monitor));
    EXPECT_TRUE(SameEvent(monitor->ReadEvents().at(0), HotplugEvent::Kind::Removed, "sim:0"));
    // Unlike a restart, this absence has no end time: even an hour brings nothing back, and it
    // takes Replug to list the camera again.
    clock->Advance(1h);
    EXPECT_TRUE(Listed(backend).empty());
    EXPECT_EQ(Get(cam, 9, buf), kStatusDeviceNotConnected);
    EXPECT_FALSE(Readable(*monitor));
    cam.Replug();
    EXPECT_EQ(Listed(backend).size(), 1u);
}

// Through the device object: a device-gone answer closes it, as on a real camera.
TEST(SimPresence, DeviceObjectClosesWhenTheCameraLeaves) {
    auto clock = SimClock::Manual();
    SimBackend backend(1, {}, clock);
    CaptureVideo video(backend);
    DeviceIdentity id{"sim:0", "sim:0"};
    ASSERT_EQ(video.OpenDevice(&id), 0);
    uint8_t zero = 0;
    ASSERT_EQ(video.ExtensionControl(24, kSet, &zero, 1), 0);
    uint8_t buf[60];
    EXPECT_EQ(video.ExtensionControl(9, kGet, buf, 60), kStatusDeviceNotConnected);
    // The device object closes itself on the device-gone status, so it has to be opened again even
    // once the camera has returned.
    EXPECT_FALSE(video.IsOpen());
    clock->Advance(2s);
    ASSERT_EQ(video.OpenDevice(&id), 0);
    EXPECT_EQ(video.ExtensionControl(9, kGet, buf, 60), 0);
}

// Listing and requests from two threads while the camera restarts; run under TSan by the
// sanitizer build.
TEST(SimPresence, ConcurrentListingAndRequests) {
    SimCameraConfig config;
    config.awayTime = 1ms;
    SimBackend backend(2, config);
    std::atomic<bool> done{false};
    std::thread lister([&] {
        while (!done) {
            std::vector<DeviceEntry> entries;
            backend.Enumerate(entries);
            // Camera 0 comes and goes while this runs, so the number listed varies with the timing
            // and only its upper bound can be checked.
            EXPECT_LE(entries.size(), 2u);
            (void)backend.camera(0).log().size();
        }
    });
    auto monitor = backend.CreateHotplugMonitor();
    uint64_t sent = 0;
    for (int i = 0; i < 2000; ++i, ++sent) {
        std::vector<uint8_t> buf(60);
        // Requests 0, 500, 1000 and 1500 restart the camera. Statuses are ignored, because a
        // request may arrive while the camera is away.
        if (i % 500 == 0) {
            uint8_t zero = 0;
            backend.camera(0).Handle(kMainUnit, 24, kSet, &zero, 1);
        } else {
            Get(backend.camera(0), 9, buf);
        }
        monitor->ReadEvents();
    }
    // The thread uses the backend by reference, so it must be stopped and joined before the
    // backend is destroyed.
    done = true;
    lister.join();
    // Requests made while the camera is away are counted and logged too, so both numbers are 2000
    // whatever the timing. Listing adds nothing to them.
    EXPECT_EQ(backend.camera(0).requestCount(), sent);
    EXPECT_EQ(backend.camera(0).log().size(), sent);
}

TEST(SimPresence, DisappearingFaultDuringARestartIsForGood) {
    auto clock = SimClock::Manual();
    SimBackend backend(Settings("fail=1/gone"), clock);
    auto& cam = backend.camera(0);
    std::vector<uint8_t> zero(1, 0), buf(60);
    // The restart command is position 0, so the fault meets the next request, which arrives while
    // the camera is already away.
    ASSERT_EQ(Set(cam, 24, zero), 0);
    EXPECT_EQ(Get(cam, 4, buf), kStatusDeviceNotConnected);  // request 1, while away
    // Without the fault the camera would be back after 1500 ms. The fault turns the pending return
    // into a lasting absence.
    clock->Advance(1h);
    EXPECT_FALSE(cam.present());
    EXPECT_TRUE(Listed(backend).empty());
}
