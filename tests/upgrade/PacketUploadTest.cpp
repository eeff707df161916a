/*
 * Checks the packet upload, which sends a whole file over selector 9 in small numbered packets and
 * then polls the camera for its verdict. A run is a start packet carrying the file length, data
 * packets of up to 59 bytes, a finish packet, then status reads with a 500 ms pause between them
 * until a final status or a stop request. The worker returns 0 in all of these tests, even after
 * failures, so the outcome has to be read from the messages it posts and from the camera's request
 * log.
 */
#include <gtest/gtest.h>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::test {
namespace {

std::vector<uint8_t> ToVector(const ControlPacket& p) {
    return {p.begin(), p.end()};
}

// The selector-9 SETs of a run, in order.
std::vector<std::vector<uint8_t>> PacketsSent(const sim::SimCamera& camera) {
    // Refused tries and status reads are left out, so in a successful run index 0 is the start
    // packet, data packet n is at index n + 1 and the finish packet is last.
    std::vector<std::vector<uint8_t>> out;
    for (const sim::SimRequest& r : camera.log())
        if (r.selector == 9 && r.direction == kSet && r.result >= 0) out.push_back(r.bytes);
    return out;
}

// The file length is stored little-endian at offsets 22 to 25, so 118 appears as 0x76, 0, 0, 0.
// The finish packet differs from a start packet of length 0 only at offset 20, which the last
// check shows by patching that one byte.
TEST(UpgradeProtocol, StartAndFinishPacketLayout) {
    const ControlPacket start = MakeStartPacket(118);
    const std::vector<uint8_t> fixed = {0x1A, 0x01, 0x06, 0x03, 1, 1, 1, 1, 1,    1,
                                        1,    1,    1,    1,    1, 1, 1, 1, 0x1B, 0x04};
    EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), start.begin()));
    EXPECT_EQ(start[20], 0x02);
    EXPECT_EQ(start[21], 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(start.begin() + 22, start.begin() + 26),
              (std::vector<uint8_t>{0x76, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(start.begin() + 26, start.end(), [](uint8_t b) { return b == 0; }));

    ControlPacket finish = MakeFinishPacket();
    EXPECT_EQ(finish[20], 0x03);
    finish[20] = 0x02;
    EXPECT_EQ(finish, MakeStartPacket(0));
}

// 118 is exactly 2 * 59, so both data packets are full and no empty third one may follow. The
// camera answers 4, which keeps the poll going, and then 1, which ends it.
TEST(PacketUploadWorker, OneHundredEighteenBytes) {
    TempDir dir;
    SimRig rig(Polling({4, 1}));
    const std::vector<uint8_t> file = MakeBytes(118);
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModePacket);
    job.job->stopRequested = 1;  // the poll clears it when it begins

    EXPECT_EQ(PacketUploadWorker(*job.job), 0);

    const auto packets = PacketsSent(rig.camera);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0], ToVector(MakeStartPacket(118)));
    EXPECT_EQ(packets[1], ToVector(MakeDataPacket(0, file.data(), 59)));
    EXPECT_EQ(packets[2], ToVector(MakeDataPacket(1, file.data() + 59, 59)));
    EXPECT_EQ(packets[3], ToVector(MakeFinishPacket()));
    // Progress goes out in bytes; the window makes its bar of them.
    EXPECT_EQ(job.bytes, (std::vector<std::pair<uint64_t, uint64_t>>{{59, 118}, {118, 118}}));
    EXPECT_EQ(job.messages(),
              (std::vector<Message>{{WM_UPGRADE_STATUS, 4}, {WM_UPGRADE_STATUS, 1}}));
    // The first query follows the finish packet at once; one pause between the two queries.
    EXPECT_EQ(job.pauses, (std::vector<uint32_t>{500}));
    EXPECT_EQ(job.job->stopRequested, 0);
}

TEST(PacketUploadWorker, SixtyBytesLeaveOneByteForTheSecondPacket) {
    TempDir dir;
    SimRig rig(Polling({2}));
    const std::vector<uint8_t> file = MakeBytes(60);
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModePacket);
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    const auto packets = PacketsSent(rig.camera);
    ASSERT_EQ(packets.size(), 4u);
    // The packet keeps its 60 bytes: sequence number 1, the single remaining file byte, then
    // zeros. Leftovers from the first packet would show up in the comparison.
    std::vector<uint8_t> second(60, 0);
    second[0] = 1;
    second[1] = file[59];
    EXPECT_EQ(packets[2], second);
    EXPECT_EQ(job.messages().back(), (Message{WM_UPGRADE_STATUS, 2}));
}

// With no data there is nothing between start and finish, yet the camera is still asked for its
// verdict.
TEST(PacketUploadWorker, EmptyFileStillFinishesAndPolls) {
    TempDir dir;
    SimRig rig(Polling({1}));
    JobRig job(rig.video, dir.Write("empty.bin", {}), kUpgradeModePacket);
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    const auto packets = PacketsSent(rig.camera);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], ToVector(MakeStartPacket(0)));
    EXPECT_EQ(packets[1], ToVector(MakeFinishPacket()));
    EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
}

TEST(PacketUploadWorker, SequenceNumberWrapsAfter255AndProgressIsMonotonic) {
    TempDir dir;
    SimRig rig(Polling({1}));
    // 59 * 300 + 10 = 17710 bytes. With the start and finish packets that makes 303, and the last
    // data packet carries just 10 bytes.
    const std::vector<uint8_t> file = MakeBytes(59 * 300 + 10);  // 301 data packets
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModePacket);
    uint64_t lastSent = 0;
    job.job->progressObserver = [&](uint64_t sent, uint64_t total) {
        EXPECT_EQ(total, file.size());
        // Strictly greater, so a repeated report of the same byte count fails as well.
        EXPECT_GT(sent, lastSent);
        lastSent = sent;
    };
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(lastSent, file.size());

    const auto packets = PacketsSent(rig.camera);
    ASSERT_EQ(packets.size(), 303u);
    for (size_t i = 0; i < 301; ++i) {
        ASSERT_EQ(packets[1 + i][0], static_cast<uint8_t>(i)) << "data packet " << i;
        const size_t n = std::min<size_t>(59, file.size() - i * 59);
        EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(i * 59),
                               file.begin() + static_cast<long>(i * 59 + n),
                               packets[1 + i].begin() + 1));
    }
    // The sequence number is one byte, and the start packet shifts the index by one: data packet
    // 255 is at index 256, and data packet 256 at index 257 starts over at 0.
    EXPECT_EQ(packets[255][0], 254);
    EXPECT_EQ(packets[256][0], 255);
    EXPECT_EQ(packets[257][0], 0);
    EXPECT_EQ(packets[258][0], 1);

    EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
}

TEST(PacketUploadWorker, PollPassesEveryStatusOnUntilStopRequested) {
    TempDir dir;
    SimRig rig(Polling({4}));  // never a final status: the poll goes on
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(10)), kUpgradeModePacket);
    // The stop flag is raised inside the third pause. The worker has to look at it after sleeping
    // and before the next query, which gives three messages and three pauses; a late check would
    // add a fourth message.
    job.job->sleep = [&](uint32_t ms) {
        job.pauses.push_back(ms);
        if (job.pauses.size() == 3) job.job->stopRequested = 1;
    };
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(job.pauses, (std::vector<uint32_t>{500, 500, 500}));
    const std::vector<Message> expected = {
        {WM_UPGRADE_STATUS, 4}, {WM_UPGRADE_STATUS, 4}, {WM_UPGRADE_STATUS, 4}};
    EXPECT_EQ(job.messages(), expected);
}

TEST(PacketUploadWorker, FailedStatusReadsAreNotReported) {
    TempDir dir;
    // Two failed selector-9 reads (each falls back to selector 4, which answers), then success.
    // Selector 9 requests: start, one data packet, finish, then the reads from number 3 on.
    sim::SimCameraConfig config = Polling({1});
    // Reads 3 and 4 on selector 9 fail and read 5 answers 1. Each failed read costs a pause but
    // posts nothing, hence two pauses and one message.
    config.faults = Faults({{9, 3, 2}});
    SimRig rig(config);
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(10)), kUpgradeModePacket);
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
    EXPECT_EQ(job.pauses.size(), 2u);
}

// What the camera should have seen when a send fails for good. Sent and accepted are kept apart
// for the finish packet, because the worker still sends one after a refused start and the camera
// turns it down.
struct PacketFault {
    const char* name;
    std::vector<Refusal> refusals;
    std::optional<uint64_t> goneFrom;
    size_t dataPacketsAccepted;
    bool finishSent;
    bool finishAccepted;
};

TEST(PacketUploadWorker, SendFailuresEndWithSendFailedAndNoPoll) {
    // 177 bytes: three data packets. Requests in a clean run: start, 3 data, finish.
    // The camera itself refuses a finish packet that no accepted start packet opened.
    const std::vector<PacketFault> cases = {
        {"start refused twice", {{9, 0, 2}}, {}, 0, true, false},
        {"second data packet refused three times", {{9, 2, 3}}, {}, 1, true, true},
        {"finish refused twice", {{9, 4, 2}}, {}, 3, true, false},
        {"device gone at the second data packet", {}, 2, 1, false, false},
    };
    TempDir dir;
    const std::string path = dir.Write("fw.bin", MakeBytes(177));
    for (const PacketFault& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimCameraConfig config;
        config.faults = Faults(c.refusals, c.goneFrom);
        SimRig rig(config);
        JobRig job(rig.video, path, kUpgradeModePacket);
        EXPECT_EQ(PacketUploadWorker(*job.job), 0);
        ASSERT_FALSE(job.messages().empty());
        // A camera that went away is reported as lost, not as a failed send.
        EXPECT_EQ(job.messages().back(), (c.goneFrom ? Message{WM_UPGRADE_DEVICE_LOST, 0}
                                                     : Message{WM_UPGRADE_SEND_FAILED, 0}));
        EXPECT_TRUE(job.pauses.empty());
        size_t data = 0;
        bool finishSent = false, finishAccepted = false;
        for (const sim::SimRequest& r : rig.camera.log()) {
            EXPECT_EQ(r.direction, kSet) << "no status read after a failed send";
            // A first byte of 0x1A marks a control packet here only because the file is short.
            // Data packets begin with their sequence number, and that would be 0x1A too from the
            // 27th packet on.
            const bool isFinish = r.bytes[0] == 0x1A && r.bytes[20] == 0x03;
            finishSent |= isFinish;
            if (r.result < 0) continue;
            if (r.bytes[0] != 0x1A) ++data;
            finishAccepted |= isFinish;
        }
        EXPECT_EQ(data, c.dataPacketsAccepted);
        EXPECT_EQ(finishSent, c.finishSent);
        EXPECT_EQ(finishAccepted, c.finishAccepted);
        EXPECT_EQ(rig.video.IsOpen(), !c.goneFrom.has_value());
    }
}

TEST(PacketUploadWorker, RetriesWithinTheirLimitAreInvisible) {
    TempDir dir;
    // Start fails once, the first data packet twice, the finish once: all within the tries.
    sim::SimCameraConfig config = Polling({1});
    // Numbers count selector 9 requests, retries included: 0 fails and 1 is the start, 2 and 3
    // fail and 4 is the first data packet, 5 is the second, 6 fails and 7 is the finish. The
    // status read is the ninth request.
    config.faults = Faults({{9, 0, 1}, {9, 2, 2}, {9, 6, 1}});
    SimRig rig(config);
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(118)), kUpgradeModePacket);
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(rig.camera.requestCount(), 9u);  // 8 SETs and one status read
    EXPECT_EQ(job.messages().back(), (Message{WM_UPGRADE_STATUS, 1}));
}

TEST(PacketUploadWorker, UnopenableFileSendsOnlyOpenFailed) {
    TempDir dir;
    // /dev/zero opens and never ends, so it has to be refused without trying to read it to the
    // end.
    for (const std::string& path :
         {dir.Path("absent.bin"), dir.Path(""), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        SimRig rig;
        JobRig job(rig.video, path, kUpgradeModePacket);
        EXPECT_EQ(PacketUploadWorker(*job.job), 0);
        EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_OPEN_FAILED, 0}}));
        EXPECT_EQ(rig.camera.requestCount(), 0u);
    }
}

// The start packet already announces the length, so a mismatch has to be found before anything is
// sent.
TEST(PacketUploadWorker, FileLongerThanItsLengthIsRefusedBeforeSending) {
    SimRig rig(Polling({1}));
    JobRig job(rig.video, "/proc/self/status", kUpgradeModePacket);  // length 0, yet has bytes
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_OPEN_FAILED, 0}}));
    EXPECT_EQ(rig.camera.requestCount(), 0u);
}

}  // namespace
}  // namespace camflash::test
