/*
 * Checks the state behind the progress window without opening one: worker messages and timer ticks
 * go in, and bar position, status text, Close button and timer state come out. A status message is
 * only stored, and the next tick turns it into text and decides whether the timer stops, so the
 * order of messages and ticks matters. The model can also raise a stop flag shared with the
 * worker. The conversion from bytes to bar position is tested separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash::test {
namespace {

// One input of the state machine: a worker message, or `ticks` timer ticks.
struct In {
    uint32_t message = 0;  // 0: timer ticks
    uint32_t wParam = 0;
    int ticks = 0;
};
In Msg(uint32_t message, uint32_t wParam = 0) {
    return {message, wParam, 0};
}
In Ticks(int n) {
    return {0, 0, n};
}

// The visible state after all inputs have run, with string holding the id of the status text.
struct Expect {
    int position;
    int string;
    bool close;
    bool timer;
};

struct ModelCase {
    const char* name;
    int32_t mode;
    std::vector<In> inputs;
    Expect after;
};

TEST(ProgressModel, StartsAsTheWindowOpens) {
    ProgressModel model(kUpgradeModeEeprom);
    EXPECT_EQ(model.position(), 0);
    EXPECT_EQ(model.statusStringId(), kStringUploading);
    EXPECT_FALSE(model.closeEnabled());
    EXPECT_TRUE(model.timerRunning());
    EXPECT_EQ(model.upgradeStatus(), -1);
}

TEST(ProgressModel, MessagesAndTicks) {
    // In mode 2 a tick moves the bar one step, up to 100; in the other modes tested it moves with
    // progress messages and jumps to 100 on success. Failure in mode 2: seven ticks give 7, status
    // 2 is stored, and the next tick moves to 8, shows text 145 and stops the timer. Open failed
    // stops the timer at once, so a later status cannot replace its text, while send failed and
    // device lost leave it running and a later status still shows.
    const std::vector<ModelCase> cases = {
        {"mode 2 creeps one step per tick", 2, {Ticks(30)}, {30, 153, false, true}},
        {"mode 2 creep stops at 100", 2, {Ticks(130)}, {100, 153, false, true}},
        {"mode 2 success jumps to 100 and stays",
         2,
         {Ticks(5), Msg(WM_UPGRADE_STATUS, 1), Ticks(1)},
         {100, 151, true, false}},
        {"status is shown only at the next tick",
         2,
         {Ticks(2), Msg(WM_UPGRADE_STATUS, 1)},
         {2, 153, false, true}},
        {"mode 2 failure creeps one more in its tick",
         2,
         {Ticks(7), Msg(WM_UPGRADE_STATUS, 2), Ticks(3)},
         {8, 145, true, false}},
        {"mode 1 follows progress only",
         1,
         {Msg(WM_UPGRADE_PROGRESS, 40), Ticks(10)},
         {40, 153, false, true}},
        {"mode 3 success from 80 to 100",
         3,
         {Msg(WM_UPGRADE_PROGRESS, 80), Msg(WM_UPGRADE_STATUS, 1), Ticks(1)},
         {100, 151, true, false}},
        {"progress beyond the range is clamped",
         1,
         {Msg(WM_UPGRADE_PROGRESS, 250)},
         {100, 153, false, true}},
        {"device lost after success keeps the success text",
         1,
         {Msg(WM_UPGRADE_STATUS, 1), Ticks(1), Msg(WM_UPGRADE_DEVICE_LOST)},
         {100, 151, true, false}},
        {"device lost before the status arrives",
         1,
         {Msg(WM_UPGRADE_DEVICE_LOST)},
         {0, 167, true, true}},
        {"device lost, then failure shown at the next tick",
         1,
         {Msg(WM_UPGRADE_DEVICE_LOST), Msg(WM_UPGRADE_STATUS, 2), Ticks(1)},
         {0, 145, true, false}},
        {"device lost while status 1 is stored but not yet shown",
         1,
         {Msg(WM_UPGRADE_STATUS, 1), Msg(WM_UPGRADE_DEVICE_LOST)},
         {0, 153, true, true}},
        {"status 4 for seconds keeps Close disabled",
         1,
         {Msg(WM_UPGRADE_STATUS, 4), Ticks(5)},
         {0, 168, false, true}},
        {"status 3 and 5",
         3,
         {Msg(WM_UPGRADE_STATUS, 3), Ticks(1), Msg(WM_UPGRADE_STATUS, 5), Ticks(1)},
         {0, 169, false, true}},
        {"status 10 stops everything",
         1,
         {Msg(WM_UPGRADE_STATUS, 10), Ticks(1), Msg(WM_UPGRADE_STATUS, 1), Ticks(3)},
         {0, 189, true, false}},
        {"status 0 and 6 change nothing",
         1,
         {Msg(WM_UPGRADE_STATUS, 0), Ticks(1), Msg(WM_UPGRADE_STATUS, 6), Ticks(1)},
         {0, 153, false, true}},
        {"ready message", 1, {Msg(WM_UPGRADE_READY)}, {0, 154, false, true}},
        {"send failed keeps the timer, so a later status still shows",
         3,
         {Msg(WM_UPGRADE_SEND_FAILED), Ticks(1)},
         {0, 171, true, true}},
        {"send failed then status 1",
         3,
         {Msg(WM_UPGRADE_SEND_FAILED), Msg(WM_UPGRADE_STATUS, 1), Ticks(1)},
         {100, 151, true, false}},
        {"open failed stops the creeping bar",
         2,
         {Ticks(4), Msg(WM_UPGRADE_OPEN_FAILED), Ticks(5)},
         {4, 172, true, false}},
        {"open failed keeps its text over later statuses",
         1,
         {Msg(WM_UPGRADE_OPEN_FAILED), Msg(WM_UPGRADE_STATUS, 1), Ticks(2)},
         {0, 172, true, false}},
        {"unknown message numbers are ignored",
         1,
         {Msg(1129, 9), Msg(1136, 9), Msg(WM_CAPTURE_UPLOAD, 1)},
         {0, 153, false, true}},
        {"the packet upload's mode may be any other value", 7, {Ticks(3)}, {0, 153, false, true}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressModel model(c.mode);
        for (const In& in : c.inputs) {
            if (in.message != 0) model.OnMessage(in.message, in.wParam);
            // Ticks go on even after the model has stopped its timer, as in the failure row with
            // three of them, so a late tick must change nothing.
            for (int i = 0; i < in.ticks; ++i) model.OnTimer();
        }
        EXPECT_EQ(model.position(), c.after.position);
        EXPECT_EQ(model.statusStringId(), c.after.string);
        EXPECT_EQ(model.closeEnabled(), c.after.close);
        EXPECT_EQ(model.timerRunning(), c.after.timer);
    }
}

// Only device lost and send failed raise the flag. Every message carries the parameter 2, so the
// status row is a failure, and even that does not ask the worker to stop.
TEST(ProgressModel, StopRequestsGoToTheSharedFlag) {
    const std::vector<std::pair<uint32_t, int32_t>> cases = {
        {WM_UPGRADE_DEVICE_LOST, 1}, {WM_UPGRADE_SEND_FAILED, 1}, {WM_UPGRADE_OPEN_FAILED, 0},
        {WM_UPGRADE_STATUS, 0},      {WM_UPGRADE_PROGRESS, 0},    {WM_UPGRADE_READY, 0}};
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message);
        std::atomic<int32_t> stop{0};
        ProgressModel model(kUpgradeModePacket, &stop);
        model.OnMessage(message, 2);
        // A status takes effect at a tick, so without this call the test would miss a flag raised
        // at that point.
        model.OnTimer();
        EXPECT_EQ(stop.load(), expected);
    }
    ProgressModel withoutFlag(kUpgradeModePacket);
    withoutFlag.OnMessage(WM_UPGRADE_SEND_FAILED, 0);  // no flag given: nothing to set
    EXPECT_TRUE(withoutFlag.closeEnabled());
}

// The bar position of the packet and block uploads, as the window has always shown it: single
// precision, truncated, low 8 bits. {159421, 161439} is 78 in double precision.
TEST(ProgressModel, BarPositionOfBytes) {
    // The bar gives 80 of its 100 steps to the bytes sent: 59 of 118 gives 40 and 1 of 3 gives
    // 26.67, cut to 26. A total of 0 gives 0 instead of a division. For 159421 of 161439 the exact
    // value is about 78.999994, which single precision rounds to 79 before the cut, so switching
    // to double would change the result.
    struct Case {
        uint32_t sent, total, position;
    };
    const Case cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 118, 0},
        {59, 118, 40},
        {118, 118, 80},
        {1, 3, 26},
        {2, 3, 53},
        {7, 10, 56},
        {59, 17710, 0},
        {17709, 17710, 79},
        {4096, 4097, 79},
        {524287, 524288, 79},
        {524288, 524288, 80},
        {159421, 161439, 79},
        {139543, 161789, 69},
        {4, 1, 64},  // a file that grew: 320, low 8 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressBarPosition(c.sent, c.total), c.position) << c.sent << "/" << c.total;
    }
}

}  // namespace
}  // namespace camflash::test
