/*
 * Runs BlockUploadWorker against a simulated camera and checks the requests, messages and pauses
 * that result. The tests script the camera's status answers or refusals in a SimRig, tie it to a
 * file path in a JobRig, and call the worker directly. It is expected to return 0 even on failure,
 * so the outcome has to be read from the camera log and the job's recorded messages. A clean run
 * sends a start command on selector 7, 512-byte blocks on 8 and a finish on 7, then polls the
 * status on 9; a short last block adds one status read before the finish.
 */
#include <gtest/gtest.h>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::test {
namespace {

// Builds the 16-byte command payload with the code first and zeros behind it; the tests expect
// 0x02 for the start and 0x03 for the finish.
std::vector<uint8_t> Command(uint8_t code) {
    std::vector<uint8_t> c(16, 0);
    c[0] = code;
    return c;
}

TEST(BlockUploadWorker, ThousandBytes) {
    TempDir dir;
    // The in-loop read after the short block gets the idle status 0, the poll then 7.
    SimRig rig(Polling({7}));
    const std::vector<uint8_t> file = MakeBytes(1000);
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModeBlock);

    EXPECT_EQ(BlockUploadWorker(*job.job), 0);

    const auto log = rig.camera.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].selector, 7u);
    EXPECT_EQ(log[0].bytes, Command(0x02));
    // 1000 bytes split into 512 + 488, so the second block is filled up with 24 zeros to the fixed
    // block size.
    std::vector<uint8_t> second(file.begin() + 512, file.end());
    second.resize(512, 0);
    EXPECT_EQ(log[1].selector, 8u);
    EXPECT_EQ(log[1].bytes, std::vector<uint8_t>(file.begin(), file.begin() + 512));
    EXPECT_EQ(log[2].selector, 8u);
    EXPECT_EQ(log[2].bytes, second);
    EXPECT_EQ(log[3].selector, 9u);  // once, because the second read returned 488 bytes
    EXPECT_EQ(log[3].direction, kGet);
    EXPECT_EQ(log[3].length, 3u);
    EXPECT_EQ(log[4].selector, 7u);
    EXPECT_EQ(log[4].bytes, Command(0x03));
    EXPECT_EQ(log[5].selector, 9u);
    EXPECT_EQ(log[5].length, 3u);
    // Progress counts file bytes without the padding, so the last step ends at 1000 and not at
    // 1024.
    EXPECT_EQ(job.bytes, (std::vector<std::pair<uint64_t, uint64_t>>{{512, 1000}, {1000, 1000}}));
    EXPECT_EQ(job.messages(),
              (std::vector<Message>{{WM_UPGRADE_STATUS, 1}, {WM_UPGRADE_STATUS, 1}}));
    // Only the poll read is preceded by a pause; the read inside the block loop is not.
    EXPECT_EQ(job.pauses, (std::vector<uint32_t>{500}));
}

// 1024 is exactly 2 * 512, so no block is short and selector 9 appears only once, in the poll
// after the finish.
TEST(BlockUploadWorker, WholeBlocksNeedNoReadInTheLoop) {
    TempDir dir;
    SimRig rig(Polling({6}));
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(1024)), kUpgradeModeBlock);
    EXPECT_EQ(BlockUploadWorker(*job.job), 0);
    std::vector<uint32_t> selectors;
    for (const sim::SimRequest& r : rig.camera.log()) selectors.push_back(r.selector);
    EXPECT_EQ(selectors, (std::vector<uint32_t>{7, 8, 8, 7, 9}));
}

TEST(BlockUploadWorker, EmptyFileFinishesAndPolls) {
    TempDir dir;
    SimRig rig(Polling({6}));
    JobRig job(rig.video, dir.Write("empty.bin", {}), kUpgradeModeBlock);
    EXPECT_EQ(BlockUploadWorker(*job.job), 0);
    std::vector<uint32_t> selectors;
    for (const sim::SimRequest& r : rig.camera.log()) selectors.push_back(r.selector);
    // No block is sent, but the start and finish commands still are, and the upload ends in
    // success.
    EXPECT_EQ(selectors, (std::vector<uint32_t>{7, 7, 9}));
    EXPECT_EQ(job.messages(),
              (std::vector<Message>{{WM_UPGRADE_STATUS, 1}, {WM_UPGRADE_STATUS, 1}}));
}

struct PollCase {
    const char* name;
    uint64_t failedReads;            // the first poll reads that fail
    std::vector<uint8_t> answers;    // then these status bytes; the last one repeats
    std::vector<uint32_t> statuses;  // every WM_UPGRADE_STATUS, in order
    // Includes failed reads. It is checked through the pauses, one of 500 before each poll read.
    size_t reads;
};

// The poll makes at most two reads. Answers 6 and 7 post status 1 and end it, 3, 4 and 5 post
// status 2 and end it, and 0 and 9 post status 3 and allow another read. A closing status 1
// follows unless a failure was reported, so {0, 6} gives 3, 1, 1 but {4} gives just 2. Two failed
// reads post nothing themselves, leaving only the closing 1.
TEST(BlockUploadWorker, PollOutcomesAndTheClosingStatus) {
    // Whole blocks: the poll reads are the only requests on selector 9.
    const std::vector<PollCase> cases = {
        {"success 7 at once", 0, {7}, {1, 1}, 1},
        {"success 6 after ready", 0, {0, 6}, {3, 1, 1}, 2},
        {"failure 4 is the last word", 0, {4}, {2}, 1},
        {"failure 3 after ready", 0, {9, 3}, {3, 2}, 2},
        {"failure 5 after a failed read", 1, {5}, {2}, 2},
        {"ready twice", 0, {0, 0}, {3, 3, 1}, 2},
        {"both reads fail", 2, {6}, {1}, 2},
    };
    TempDir dir;
    const std::string path = dir.Write("fw.bin", MakeBytes(1024));
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimCameraConfig config = Polling(c.answers);
        // The triple is the selector, how many of its requests pass first, and how many are then
        // refused.
        if (c.failedReads > 0) config.faults = Faults({{9, 0, static_cast<int>(c.failedReads)}});
        SimRig rig(config);
        JobRig job(rig.video, path, kUpgradeModeBlock);
        job.job->stopRequested = 1;  // neither stops the poll nor survives it
        EXPECT_EQ(BlockUploadWorker(*job.job), 0);
        std::vector<uint32_t> statuses;
        for (const Message& m : job.messages())
            if (m.message == WM_UPGRADE_STATUS) statuses.push_back(m.wParam);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(job.messages().back().message, WM_UPGRADE_STATUS);
        EXPECT_EQ(job.pauses, std::vector<uint32_t>(c.reads, 500));
        EXPECT_EQ(job.job->stopRequested, 0);
    }
}

// 1300 bytes are 512 + 512 + 276, so the short third block also brings in the status read inside
// the loop.
TEST(BlockUploadWorker, PacedUploadPausesBeforeEachBlockAndTheFinish) {
    TempDir dir;
    const std::string path = dir.Write("fw.bin", MakeBytes(1300));  // 3 blocks
    for (bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "not paced");
        SimRig rig(Polling({6}));  // the in-loop read gets the idle status 0
        JobRig job(rig.video, path, kUpgradeModeBlock);
        job.job->pacedUpload = paced;
        std::vector<std::string> order;  // pauses interleaved with requests
        // The observer and the sleep hook append to the same vector; separate logs could not show
        // that a pause comes before its request.
        rig.video.SetRequestObserver(
            [&](const RequestRecord& r) { order.push_back("sel" + std::to_string(r.selector)); });
        job.job->sleep = [&](uint32_t ms) { order.push_back(std::to_string(ms)); };
        EXPECT_EQ(BlockUploadWorker(*job.job), 0);
        // Pacing adds 200 before each block and 1000 before the finish. The 500 before the poll
        // read belongs to the poll and stays in the plain order too.
        const std::vector<std::string> pacedOrder = {"sel7", "200",  "sel8", "200",
                                                     "sel8", "200",  "sel8", "sel9",
                                                     "1000", "sel7", "500",  "sel9"};
        const std::vector<std::string> plainOrder = {"sel7", "sel8", "sel8", "sel8",
                                                     "sel9", "sel7", "500",  "sel9"};
        EXPECT_EQ(order, paced ? pacedOrder : plainOrder);
    }
}

struct BlockFault {
    const char* name;
    std::vector<Refusal> refusals;
    // Counts requests on all selectors from 0: with the start as 0 and two blocks as 1 and 2, a
    // value of 3 loses the device at the third block.
    std::optional<uint64_t> goneFrom;
    size_t blocksAccepted;
};

// The refusal counts match the retry limits: a third try of a command or a fourth try of the block
// would be accepted, and the run would not end as expected here.
TEST(BlockUploadWorker, SendFailuresEndWithSendFailedAndNothingAfterIt) {
    // 1300 bytes: blocks 0..2; a clean run is start, 3 blocks, status read, finish, poll.
    const std::vector<BlockFault> cases = {
        {"start refused twice", {{7, 0, 2}}, {}, 0},
        {"second block refused three times", {{8, 1, 3}}, {}, 1},
        {"finish refused twice", {{7, 1, 2}}, {}, 3},
        {"device gone at the third block", {}, 3, 2},
    };
    TempDir dir;
    const std::string path = dir.Write("fw.bin", MakeBytes(1300));
    for (const BlockFault& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimCameraConfig config;
        config.faults = Faults(c.refusals, c.goneFrom);
        SimRig rig(config);
        JobRig job(rig.video, path, kUpgradeModeBlock);
        EXPECT_EQ(BlockUploadWorker(*job.job), 0);
        const auto messages = job.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), (c.goneFrom ? Message{WM_UPGRADE_DEVICE_LOST, 0}
                                               : Message{WM_UPGRADE_SEND_FAILED, 0}));
        for (const Message& m : messages) EXPECT_NE(m.message, WM_UPGRADE_STATUS);
        size_t blocks = 0;
        // Refused tries are logged as well, so only results of 0 or more count as accepted blocks.
        for (const sim::SimRequest& r : rig.camera.log())
            if (r.selector == 8 && r.result >= 0) ++blocks;
        EXPECT_EQ(blocks, c.blocksAccepted);
        // The finish command is still tried after a failed start or block.
        const auto log = rig.camera.log();
        if (!c.goneFrom) {
            EXPECT_EQ(log.back().selector, 7u);
            EXPECT_EQ(log.back().bytes[0], 0x03);
        }
        // No pause means that the poll was never reached and that retries do not wait.
        EXPECT_TRUE(job.pauses.empty());
        // A refusal leaves the device open, while losing it closes the handle.
        EXPECT_EQ(rig.video.IsOpen(), !c.goneFrom.has_value());
    }
}

TEST(BlockUploadWorker, UnopenableOrChangingFiles) {
    TempDir dir;
    SimRig rig;
    JobRig missing(rig.video, dir.Path("absent.bin"), kUpgradeModeBlock);
    EXPECT_EQ(BlockUploadWorker(*missing.job), 0);
    EXPECT_EQ(missing.messages(), (std::vector<Message>{{WM_UPGRADE_OPEN_FAILED, 0}}));
    JobRig folder(rig.video, dir.Path(""), kUpgradeModeBlock);
    EXPECT_EQ(BlockUploadWorker(*folder.job), 0);
    EXPECT_EQ(folder.messages(), (std::vector<Message>{{WM_UPGRADE_OPEN_FAILED, 0}}));
    // The file has to be opened before the start command goes out, so a failure here leaves the
    // camera untouched.
    EXPECT_EQ(rig.camera.requestCount(), 0u);

    // Length 0, yet it has bytes: refused whole before anything is sent.
    JobRig grown(rig.video, "/proc/self/status", kUpgradeModeBlock);
    // Unlike the empty file above, which uploads normally, a file whose content disagrees with its
    // reported length must be caught before the first request.
    EXPECT_EQ(BlockUploadWorker(*grown.job), 0);
    EXPECT_EQ(grown.messages(), (std::vector<Message>{{WM_UPGRADE_OPEN_FAILED, 0}}));
    EXPECT_EQ(rig.camera.requestCount(), 0u);
}

}  // namespace
}  // namespace camflash::test
