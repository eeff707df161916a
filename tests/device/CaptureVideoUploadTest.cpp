/*
 * Drives firmware uploads through the CaptureVideo thread and checks packets, percentages, retries
 * and status codes against a recording camera. Each step is a posted message: type 1 starts an
 * upload of a given length, type 3 hands over a data packet and type 2 asks for the finish. When
 * all bytes are sent the thread finishes by itself, then polls the camera's status with a pause
 * before each query. Posting returns at once, so the tests call WaitUploadIdle before they read
 * the upload state or the camera's log.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "RecordingCamera.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash::test {
namespace {

using Packet = CaptureVideo::UploadPacket;

std::unique_ptr<Packet> DataPacket(uint8_t sequence) {
    auto p = std::make_unique<Packet>();
    // The fill covers the whole packet, so the sequence number in byte 0 has to be set after it.
    p->fill(0x33);
    (*p)[0] = sequence;
    return p;
}

// The device object's thread, fed through posted messages; pauses are counted, not slept.
struct ThreadRig : CameraRig {
    // Counted on the upload thread and read by the test, hence atomic.
    std::atomic<int> pauses{0};
    ThreadRig() {
        // Set before the thread starts, so no poll can run with the real pause.
        video.SetUploadSleep([this](uint32_t ms) {
            EXPECT_EQ(ms, 100u);
            ++pauses;
        });
        video.StartThread();
    }
    // A true result means only that the message was queued; the thread may still ignore it.
    void Post(uint32_t type, uint32_t argument, std::unique_ptr<Packet> p = nullptr) {
        ASSERT_TRUE(video.PostThreadMessage(WM_CAPTURE_UPLOAD, type, argument, std::move(p)));
    }
    void SendPackets(int count) {
        // Numbering restarts at 0 with each call, even in the middle of an upload, and the cast
        // wraps it after 255.
        for (int i = 0; i < count; ++i) Post(3, 0, DataPacket(static_cast<uint8_t>(i)));
    }
    // Refused requests are in the log too, so each retry adds to the count.
    size_t Count(uint32_t selector, uint32_t direction) const {
        size_t n = 0;
        for (const LoggedRequest& r : camera.log())
            n += r.selector == selector && r.direction == direction;
        return n;
    }
};

struct PercentCase {
    uint32_t length;
    uint32_t total;
    int packets;
    // Packet counts are totals since the start, not the number sent in that step.
    std::vector<std::pair<int, int32_t>> percentAfter;  // (packets sent, uploadPercent)
};

TEST(CaptureVideoUpload, PercentagesAndTheAutomaticFinish) {
    // The length is rounded up to packets of 59 bytes, each sent as 60: 5950 bytes need 101
    // packets, so 6060 in total. The step is 6060 / 100 = 60, and one packet gives 1. After 100
    // packets the division would give 100, but 99 is expected while data is still due; the last
    // packet then gives 101. With 6000 in total the 100th packet is the last, and 100 is shown.
    const std::vector<PercentCase> cases = {
        {118, 120, 2, {{1, 60}, {2, 120}}},
        {5950, 6060, 101, {{1, 1}, {99, 99}, {100, 99}, {101, 101}}},
        {5850, 6000, 100, {{99, 99}, {100, 100}}},
        // Below 100 bytes the step total / 100 is 0; the exact percentage is used instead.
        {10, 60, 1, {{1, 100}}},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        ThreadRig rig;
        // 3 and 4 keep the poll going and 1 ends it, which makes three queries and the three
        // pauses checked at the end.
        rig.camera.statusAnswers = {3, 4, 1};
        rig.Post(1, c.length);
        rig.video.WaitUploadIdle();
        EXPECT_EQ(rig.video.uploadState().total, c.total);
        EXPECT_TRUE(rig.video.uploadState().active);
        EXPECT_EQ(rig.video.uploadState().status, 0);
        int sent = 0;
        for (const auto& [after, percent] : c.percentAfter) {
            rig.SendPackets(after - sent);
            sent = after;
            rig.video.WaitUploadIdle();
            EXPECT_EQ(rig.video.uploadState().percent, percent) << "after " << after << " packets";
        }
        // The last packet brought the finish packet and a poll that ended at status 1.
        const auto log = rig.camera.log();
        ASSERT_EQ(rig.Count(9, kSet), static_cast<size_t>(c.packets) + 2);
        const auto start = MakeStartPacket(c.length);
        EXPECT_EQ(log[0].bytes, std::vector<uint8_t>(start.begin(), start.end()));
        const auto finish = MakeFinishPacket();
        // Entry 0 is the start packet and the data packets follow, so the finish packet comes at
        // packets + 1. The count asserted above keeps this index inside the log.
        EXPECT_EQ(log[static_cast<size_t>(c.packets) + 1].bytes,
                  std::vector<uint8_t>(finish.begin(), finish.end()));
        EXPECT_EQ(rig.video.uploadState().sent, c.total);
        EXPECT_EQ(rig.video.uploadState().status, 1);
        EXPECT_FALSE(rig.video.uploadState().active);
        EXPECT_TRUE(rig.video.uploadState().pollStopped);
        EXPECT_TRUE(rig.video.uploadState().finished);
        EXPECT_EQ(rig.pauses, 3);
    }
}

TEST(CaptureVideoUpload, PollGivesUpAfter3600Queries) {
    ThreadRig rig;
    rig.camera.idleStatus = 4;
    rig.Post(1, 59);
    rig.SendPackets(1);
    rig.video.WaitUploadIdle();
    // The poll gives up on the query after the 3600th, and each query has its own pause. With real
    // pauses of 100 ms this would take about six minutes.
    EXPECT_EQ(rig.Count(9, kGet), 3601u);
    EXPECT_EQ(rig.pauses, 3601);
    EXPECT_EQ(rig.video.uploadState().status, CaptureVideo::kUploadPollTimeout);
    EXPECT_TRUE(rig.video.uploadState().pollStopped);
    EXPECT_FALSE(rig.video.uploadState().active);
}

TEST(CaptureVideoUpload, FailuresLeaveTheirCodes) {
    {
        SCOPED_TRACE("start refused twice");
        ThreadRig rig;
        // Selector, direction, how many such requests pass first, and how many are then refused.
        // Here the start packet fails on both of its tries.
        rig.camera.refusals = {{9, kSet, 0, 2}};
        rig.Post(1, 118);
        rig.video.WaitUploadIdle();
        EXPECT_EQ(rig.video.uploadState().status, CaptureVideo::kUploadStartFailed);
        EXPECT_FALSE(rig.video.uploadState().active);
        EXPECT_EQ(rig.Count(9, kSet), 2u);
    }
    {
        SCOPED_TRACE("a data packet refused three times: later packets still go, no finish");
        ThreadRig rig;
        rig.camera.refusals = {{9, kSet, 1, 3}};
        rig.Post(1, 118);
        rig.SendPackets(2);
        rig.video.WaitUploadIdle();
        EXPECT_EQ(rig.video.uploadState().status, CaptureVideo::kUploadDataFailed);
        // The refused packet advances the sequence but not the bytes sent. The upload therefore
        // stays at 60 of 120, never counts as complete, and neither finishes nor polls by itself.
        EXPECT_EQ(rig.video.uploadState().sent, 60u);
        EXPECT_EQ(rig.video.uploadState().sequence, 2);
        EXPECT_FALSE(rig.video.uploadState().finished);
        EXPECT_EQ(rig.Count(9, kSet), 1u + 3 + 1);
        EXPECT_EQ(rig.Count(9, kGet), 0u);
    }
    {
        SCOPED_TRACE("finish refused twice; a second finish is ignored");
        ThreadRig rig;
        rig.camera.refusals = {{9, kSet, 2, 2}};
        rig.Post(1, 59);
        rig.SendPackets(1);
        // The single data packet has already brought the automatic finish. That attempt marks the
        // upload as finished even though it failed, so this message sends nothing.
        rig.Post(2, 0);
        rig.video.WaitUploadIdle();
        EXPECT_EQ(rig.video.uploadState().status, CaptureVideo::kUploadFinishFailed);
        EXPECT_TRUE(rig.video.uploadState().finished);
        EXPECT_EQ(rig.Count(9, kSet), 1u + 1 + 2);
    }
}

TEST(CaptureVideoUpload, ExplicitFinishAndIgnoredMessages) {
    ThreadRig rig;
    rig.camera.statusAnswers = {2};
    rig.Post(1, 0);  // length 0: ignored
    rig.Post(3, 0);  // no packet: ignored
    rig.Post(9, 1);  // unknown type: ignored
    rig.video.WaitUploadIdle();
    EXPECT_EQ(rig.camera.requestCount(), 0u);
    EXPECT_EQ(rig.video.uploadState().status, -1);
    EXPECT_FALSE(rig.video.PostThreadMessage(WM_UPGRADE_STATUS, 1, 118));

    rig.Post(1, 118);
    rig.SendPackets(1);
    // Only one of the two packets has gone out, so the finish comes from this message and not from
    // the byte count.
    rig.Post(2, 0);
    rig.Post(2, 0);  // after the finish packet was sent: ignored
    rig.video.WaitUploadIdle();
    EXPECT_EQ(rig.Count(9, kSet), 3u);
    EXPECT_EQ(rig.video.uploadState().status, 2);
}

TEST(CaptureVideoUpload, SequenceWrapsAt256) {
    ThreadRig rig;
    // 300 packets are announced and 257 sent, so no finish gets in the way. The sequence is one
    // byte: 257 - 256 = 1, while the byte count runs on to 15420.
    rig.Post(1, 59 * 300);
    rig.SendPackets(257);
    rig.video.WaitUploadIdle();
    EXPECT_EQ(rig.video.uploadState().sequence, 1);
    EXPECT_EQ(rig.video.uploadState().sent, 257u * 60);
}

TEST(CaptureVideoUpload, ClosingTheDeviceEndsARunningPoll) {
    ThreadRig rig;
    rig.camera.idleStatus = 4;
    rig.video.SetUploadSleep([&](uint32_t) {
        // Each query follows its pause, so closing in the fifth pause leaves four queries. The
        // poll must then end without writing a code over the -1 that the close has set.
        if (++rig.pauses == 5) rig.video.CloseDevice();
    });
    rig.Post(1, 59);
    rig.SendPackets(1);
    rig.video.WaitUploadIdle();
    EXPECT_EQ(rig.pauses, 5);
    EXPECT_EQ(rig.Count(9, kGet), 4u);  // the fifth query met a closed device
    EXPECT_TRUE(rig.video.uploadState().pollStopped);
    EXPECT_EQ(rig.video.uploadState().status, -1);
}

TEST(CaptureVideoUpload, ThreadLifecycle) {
    RecordingBackend backend;
    CaptureVideo video(backend);
    EXPECT_FALSE(video.PostThreadMessage(WM_CAPTURE_UPLOAD, 1, 118));  // never started
    video.StopThread();                                                // harmless
    EXPECT_TRUE(video.StartThread());
    EXPECT_TRUE(video.PostThreadMessage(WM_CAPTURE_UPLOAD, 1, 118));
    video.WaitUploadIdle();
    EXPECT_EQ(video.uploadState().status, CaptureVideo::kUploadStartFailed);  // nothing is open
    video.StopThread();
    EXPECT_FALSE(video.PostThreadMessage(WM_CAPTURE_UPLOAD, 1, 118));

    // Destroying the object while its thread polls a real-time (100 ms) status loop ends both.
    auto owned = std::make_unique<CameraRig>();
    owned->camera.idleStatus = 4;
    owned->video.StartThread();
    owned->video.PostThreadMessage(WM_CAPTURE_UPLOAD, 1, 59);
    owned->video.PostThreadMessage(WM_CAPTURE_UPLOAD, 3, 0, DataPacket(0));
    // The camera never reports an end, so this returns promptly only if the destructor stops the
    // poll and joins the thread.
    owned.reset();
}

}  // namespace
}  // namespace camflash::test
