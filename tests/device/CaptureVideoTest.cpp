/*
 * Checks how a CaptureVideo passes requests to its platform backend and how its open, closed and
 * upload states change. A fake backend logs the calls and plays back queued answers, so a test can
 * set the result of a request and then see what reached the platform. The main unit's requests go
 * through ExtensionControl and the naming unit's through NameControl; a device-gone result on the
 * main unit closes the device, after which requests return -1 and stay off the platform. The last
 * test runs requests on a second thread to check that such a close and the reads of the identity
 * do not collide.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeBackend.h"
#include "device/CaptureVideo.h"

using namespace camflash;
using namespace camflash::test;

TEST(CaptureVideoChannel, NothingOpenGivesMinusOneWithoutPlatformCall) {
    FakeBackend backend;
    CaptureVideo video(backend);
    uint8_t buf[4] = {};
    EXPECT_EQ(video.ExtensionControl(4, kGet, buf, 4), -1);
    EXPECT_EQ(video.NameControl(1, kGet, buf, 4), -1);
    EXPECT_TRUE(backend.calls.empty());
}

TEST(CaptureVideoChannel, UnitNodeAndDirectionReachThePlatform) {
    Opened o;
    uint8_t buf[64] = {};
    o.video.ExtensionControl(7, kSet, buf, 16);
    o.video.ExtensionControl(4, kGet, buf, 60);
    o.video.NameControl(2, kSet, buf, 64);
    o.video.NameControl(1, kGet, buf, 60);
    ASSERT_EQ(o.backend.calls.size(), 4u);
    // Each row is node, selector, direction and length. ExtensionControl(7, kSet, buf, 16) becomes
    // {2, 7, 2, 16}, while the naming unit goes to node 3, so NameControl(1, kGet, buf, 60)
    // becomes {3, 1, 1, 60}.
    const FakeCall expected[] = {{2, 7, 2, 16}, {2, 4, 1, 60}, {3, 2, 2, 64}, {3, 1, 1, 60}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o.backend.calls[i].node, expected[i].node) << i;
        EXPECT_EQ(o.backend.calls[i].selector, expected[i].selector) << i;
        EXPECT_EQ(o.backend.calls[i].direction, expected[i].direction) << i;
        EXPECT_EQ(o.backend.calls[i].length, expected[i].length) << i;
    }
}

// Which failures close the device, per unit.
TEST(CaptureVideoChannel, DeviceGoneClosesOnlyOnTheMainUnit) {
    struct Case {
        bool naming;
        Status code;
        bool closes;
    };
    // The same two codes appear for both units, since only the main unit may close the device. An
    // invalid parameter or errno 5 is a failure of one request and leaves it open.
    const Case cases[] = {
        {false, kStatusDeviceNotConnected, true}, {false, kStatusDeviceNotFunctioning, true},
        {false, kStatusInvalidParameter, false},  {false, StatusFromErrno(5), false},
        {true, kStatusDeviceNotConnected, false}, {true, kStatusDeviceNotFunctioning, false},
    };
    for (const Case& c : cases) {
        Opened o;
        o.backend.answers.push_back({c.code, {}});
        uint8_t buf[8] = {};
        const Status r = c.naming ? o.video.NameControl(1, kGet, buf, 8)
                                  : o.video.ExtensionControl(9, kGet, buf, 8);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(!o.video.IsOpen(), c.closes) << std::hex << c.code;
        EXPECT_EQ(o.video.moniker().empty(), c.closes);
        // The -1 alone does not show where it came from; the unchanged call count proves that the
        // closed device was not asked.
        const size_t before = o.backend.calls.size();
        const Status next = o.video.ExtensionControl(9, kGet, buf, 8);
        if (c.closes) {
            EXPECT_EQ(next, -1);
            EXPECT_EQ(o.backend.calls.size(), before);
        } else {
            EXPECT_EQ(o.backend.calls.size(), before + 1);
        }
    }
}

TEST(CaptureVideoChannel, ResultsPassThroughUnchanged) {
    // Positive values other than 0 and negative ones must both come back as they are, not reduced
    // to success or failure.
    for (Status code : {0, 1, 0x7FFF, 0x40000000, -2, static_cast<Status>(0x80070057u)}) {
        Opened o;
        o.backend.answers.push_back({code, {}});
        uint8_t buf[2] = {};
        EXPECT_EQ(o.video.ExtensionControl(4, kGet, buf, 2), code);
    }
}

TEST(CaptureVideoChannel, ShortGetAnswerLeavesTheRestOfTheBuffer) {
    Opened o;
    o.backend.answers.push_back({0, {1, 2, 3}});
    uint8_t buf[8];
    // The pattern makes untouched bytes visible: the answer fills bytes 0 to 2, and 3 to 7 must
    // keep 0xAA. The short answer still returns the backend's 0.
    std::fill(std::begin(buf), std::end(buf), 0xAA);
    EXPECT_EQ(o.video.ExtensionControl(4, kGet, buf, 8), 0);
    EXPECT_EQ(buf[2], 3);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(buf[i], 0xAA);
}

TEST(CaptureVideoState, OpenRules) {
    FakeBackend backend;
    CaptureVideo video(backend);
    DeviceIdentity a{"a", "/dev/video0"};
    // Absent moniker: -1, nothing changes (also when a device is open).
    EXPECT_EQ(video.OpenDevice(nullptr), -1);
    ASSERT_GE(video.OpenDevice(&a), 0);
    EXPECT_EQ(video.OpenDevice(nullptr), -1);
    EXPECT_TRUE(video.IsOpen());
    EXPECT_EQ(video.moniker(), a);
    // Opening the open device again closes it first.
    ASSERT_GE(video.OpenDevice(&a), 0);
    EXPECT_EQ(backend.opens, 2);
    EXPECT_EQ(backend.closes, 1);
    // A failed open leaves the object closed with the backend's code.
    backend.openResult = StatusFromErrno(13);
    EXPECT_EQ(video.OpenDevice(&a), StatusFromErrno(13));
    EXPECT_FALSE(video.IsOpen());
    EXPECT_TRUE(video.moniker().empty());
    // The second close belongs to the device that was open before the failed attempt: the old one
    // is closed first and is not restored.
    EXPECT_EQ(backend.closes, 2);
}

TEST(CaptureVideoState, CloseResetsUploadStateAndIsRepeatable) {
    Opened o;
    // An upload of two packets, closed during its status poll, when every field is set.
    CaptureVideo::UploadState during;
    // No thread is started here, so the poll runs inside the last SendUploadData call and this
    // callback with it. The state must be copied before CloseDevice, which resets it, and the
    // close must work from inside a pause.
    o.video.SetUploadSleep([&](uint32_t) {
        during = o.video.uploadState();
        o.video.CloseDevice();
    });
    // A packet carries 59 bytes of the file in 60 bytes sent, so 118 bytes make two packets and a
    // total of 120.
    ASSERT_GE(o.video.StartUpload(118), 0);
    const CaptureVideo::UploadPacket packet{};
    o.video.SendUploadData(packet.data());
    o.video.SendUploadData(packet.data());  // the last one: finishes and polls
    EXPECT_EQ(during.sent, 120u);
    EXPECT_EQ(during.total, 120u);
    EXPECT_EQ(during.sequence, 2);
    EXPECT_TRUE(during.finished);
    EXPECT_TRUE(during.active);
    EXPECT_EQ(during.status, 0);
    EXPECT_EQ(during.percent, 120);  // 120 bytes in steps of 120 / 100 = 1
    EXPECT_FALSE(during.pollStopped);

    o.video.CloseDevice();
    // The callback has already closed the device, so the second CloseDevice must not reach the
    // backend.
    EXPECT_EQ(o.backend.closes, 1);
    const CaptureVideo::UploadState after = o.video.uploadState();
    EXPECT_EQ(after.sent, 0u);
    EXPECT_EQ(after.total, 0u);
    EXPECT_EQ(after.sequence, 0);
    EXPECT_FALSE(after.finished);
    EXPECT_FALSE(after.active);
    // -1 means that no upload has run since the close, unlike the 0 of a running one.
    EXPECT_EQ(after.status, -1);
    EXPECT_EQ(after.percent, 0);
    EXPECT_TRUE(after.pollStopped);
    uint8_t buf[1];
    EXPECT_EQ(o.video.NameControl(1, kGet, buf, 1), -1);
}

TEST(CaptureVideoState, ObserverSeesEveryRequestThatReachedTheDevice) {
    Opened o;
    std::vector<RequestRecord> seen;
    o.video.SetRequestObserver([&](const RequestRecord& r) { seen.push_back(r); });
    o.backend.answers.push_back({kStatusDeviceNotConnected, {}});
    uint8_t buf[16] = {};
    o.video.ExtensionControl(7, kSet, buf, 16);
    o.video.ExtensionControl(7, kSet, buf, 16);  // closed now: -1, not seen
    // The failed request is reported because it reached the device; what matters is the call, not
    // its success.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].unit, &kMainUnit);
    EXPECT_EQ(seen[0].result, kStatusDeviceNotConnected);
}

// A device-gone close on a worker must not overlap the window thread's identity reads or
// leave a request on a closed handle. Meaningful under ThreadSanitizer.
TEST(CaptureVideoState, DeviceGoneCloseRacesWithIdentityReads) {
    for (int round = 0; round < 50; ++round) {
        Opened o;
        // Twenty successes and one device-gone answer give the 21 calls checked below. The request
        // after them finds the device closed, returns -1 without a platform call and so ends the
        // worker's loop.
        for (int i = 0; i < 20; ++i) o.backend.answers.push_back({0, {}});
        o.backend.answers.push_back({kStatusDeviceNotConnected, {}});
        std::atomic<bool> done{false};
        std::thread worker([&] {
            uint8_t buf[60];
            while (o.video.ExtensionControl(9, kGet, buf, 60) != -1) {
            }
            done = true;
        });
        int reads = 0;
        while (!done) {
            const DeviceIdentity id = o.video.moniker();
            // A reader may see the identity before or after the close, but never one that is half
            // cleared.
            EXPECT_TRUE(id.empty() || id.key == "video0");
            ++reads;
        }
        // The backend's call list is written by the worker, so it may be read only after the join.
        worker.join();
        EXPECT_TRUE(o.video.moniker().empty());
        EXPECT_EQ(o.backend.calls.size(), 21u);
    }
}
