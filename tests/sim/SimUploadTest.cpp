/*
 * Checks how a simulated camera takes a file by two upload protocols, one in packets on selector
 * 9, the other with commands on 7 and 512-byte blocks on 8. Both go through a start (2), the data,
 * a finish (3) and then status reads that tell the outcome. Spoiled data is still answered with 0
 * while it is sent, so only the status after the finish shows the failure. A good upload also
 * counts one reboot, a failed one none. Each upload gets a new camera, so no state carries over.
 */
#include <gtest/gtest.h>

#include "SimDriver.h"

using namespace camflash;
using namespace camflash::sim;
using namespace camflash::sim::test;

namespace {

std::vector<uint8_t> File(size_t length) {
    std::vector<uint8_t> f(length);
    // The factor 13 is odd, so 256 bytes in a row all differ and neighbouring 59-byte packets do
    // too: byte 0 is 5, byte 59 is 772 mod 256 = 4.
    for (size_t i = 0; i < length; ++i) f[i] = static_cast<uint8_t>(i * 13 + 5);
    return f;
}

// Sends a whole packet upload; `order` lists which data packets go out, in what order.
void SendPackets(SimCamera& c, const std::vector<uint8_t>& file, uint32_t announced,
                 const std::vector<size_t>& order) {
    ASSERT_EQ(Set(c, 9, ControlPacket(2, announced)), 0);
    // Packets that are out of place must be accepted as well; the tests look for the damage in the
    // later poll.
    for (size_t i : order) ASSERT_EQ(Set(c, 9, DataPacket(file, i)), 0) << i;
    ASSERT_EQ(Set(c, 9, ControlPacket(3, 0)), 0);
}

// For n = 0 the list is empty, so an empty file is sent as a start and a finish alone.
std::vector<size_t> InOrder(size_t n) {
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

}  // namespace

TEST(SimPacketUpload, CompleteUploadPollsThroughToSuccessAndRestarts) {
    // 118 bytes: two full packets; 60: one byte in the second; 17700: sequence wraps at 256.
    for (const size_t length : {118u, 60u, 17700u, 0u}) {
        SCOPED_TRACE(length);
        auto c = Camera();
        const auto file = File(length);
        SendPackets(*c, file, static_cast<uint32_t>(length), InOrder(PacketCount(length)));
        // Six reads are asked for but four answers come back, because the list ends where the
        // camera stops answering.
        EXPECT_EQ(PollStatus(*c, 6), (std::vector<uint8_t>{3, 4, 5, 1}));  // then it is gone
        EXPECT_EQ(c->packetData(), file);
        EXPECT_EQ(c->reboots(), 1u);
    }
}

TEST(SimPacketUpload, SpoiledDataEndsInFailure) {
    const auto file = File(300);  // 6 packets
    struct Case {
        const char* what;
        uint32_t announced;
        std::vector<size_t> order;
    };
    // A packet carries 59 bytes. An announced 200 is covered by indexes 0 to 3 (236 bytes), so 4
    // and 5 lie beyond it. In the last case the order is unbroken and only the total is short, 295
    // of 300.
    const Case cases[] = {
        {"out of order", 300, {0, 2, 1, 3, 4, 5}},
        {"missing packet", 300, {0, 1, 2, 3, 5}},
        {"repeated packet", 300, {0, 1, 1, 2, 3, 4, 5}},
        {"data beyond the announced length", 200, {0, 1, 2, 3, 4, 5}},
        {"incomplete", 300, {0, 1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = Camera();
        SendPackets(*c, file, k.announced, k.order);
        // Unlike after a success, the camera stays: the final 2 is read once, then 0.
        EXPECT_EQ(PollStatus(*c, 5), (std::vector<uint8_t>{3, 4, 5, 2, 0}));
        EXPECT_EQ(c->reboots(), 0u);
    }
}

TEST(SimPacketUpload, DataAndFinishNeedAStart) {
    auto c = Camera();
    const auto file = File(100);
    EXPECT_EQ(Set(*c, 9, DataPacket(file, 0)), kStatusInvalidParameter);
    EXPECT_EQ(Set(*c, 9, ControlPacket(3, 0)), kStatusInvalidParameter);
    std::vector<uint8_t> shortPacket(59, 0);
    EXPECT_EQ(Set(*c, 9, shortPacket), kStatusInvalidParameter);
    // The refused requests must not leave an upload behind that a poll could report.
    EXPECT_EQ(PollStatus(*c, 2), (std::vector<uint8_t>{0, 0}));  // nothing to report
}

TEST(SimPacketUpload, ConfiguredPollSequence) {
    struct Case {
        std::vector<uint8_t> sequence;
        std::vector<uint8_t> answered;  // over 6 reads
        uint32_t reboots;
    };
    const Case cases[] = {
        {{4}, {4, 4, 4, 4, 4, 4}, 0},     // never final: repeats
        {{3, 1}, {3, 1}, 1},              // success: gone after the 1
        {{2, 1}, {2, 0, 0, 0, 0, 0}, 0},  // a final 2 ends the poll
        {{0x10, 0x20, 2}, {0x10, 0x20, 2, 0, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        SimCameraConfig config;
        config.pollSequence = k.sequence;
        auto c = Camera(config);
        const auto file = File(59);
        // 59 bytes fill exactly one packet, so index 0 is the whole file and the outcome depends
        // on the configured sequence alone.
        SendPackets(*c, file, 59, {0});
        EXPECT_EQ(PollStatus(*c, 6), k.answered);
        EXPECT_EQ(c->reboots(), k.reboots);
    }
}

TEST(SimBlockUpload, BlocksThenStatusSixAndRestart) {
    auto c = Camera();
    auto file = File(1000);
    ASSERT_EQ(Set(*c, 7, UploadCommand(2, 0)), 0);
    for (size_t off = 0; off < file.size(); off += 512) {
        // Blocks go out at full size: 1000 bytes make 512 and 488, the second followed by 24
        // zeros.
        std::vector<uint8_t> block(512, 0);
        std::copy_n(file.begin() + static_cast<ptrdiff_t>(off),
                    std::min<size_t>(512, file.size() - off), block.begin());
        ASSERT_EQ(Set(*c, 8, block), 0);
    }
    // The status read after a short last block comes before the finish: nothing to report.
    EXPECT_EQ(PollStatus(*c, 1, 3), (std::vector<uint8_t>{0}));
    ASSERT_EQ(Set(*c, 7, UploadCommand(3, 0)), 0);
    EXPECT_EQ(PollStatus(*c, 2, 3), (std::vector<uint8_t>{6}));
    // The camera keeps the padding, so the expected data grows to two whole blocks.
    file.resize(1024, 0);
    EXPECT_EQ(c->blockData(), file);
    EXPECT_EQ(c->reboots(), 1u);
}

TEST(SimBlockUpload, FailuresAnswerStatusThree) {
    struct Case {
        const char* what;
        std::vector<size_t> blockLengths;
    };
    const Case cases[] = {
        {"no block", {}},
        {"short block", {512, 100}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = Camera();
        ASSERT_EQ(Set(*c, 7, UploadCommand(2, 0)), 0);
        // The 100-byte block is accepted with 0 too; the failure appears as status 3 after the
        // finish.
        for (size_t n : k.blockLengths) ASSERT_EQ(Set(*c, 8, std::vector<uint8_t>(n, 1)), 0);
        ASSERT_EQ(Set(*c, 7, UploadCommand(3, 0)), 0);
        EXPECT_EQ(PollStatus(*c, 2, 3), (std::vector<uint8_t>{3, 0}));
        EXPECT_EQ(c->reboots(), 0u);
    }
    // A new camera that has seen no start, which the refused finish depends on.
    auto c = Camera();
    EXPECT_EQ(Set(*c, 7, UploadCommand(3, 0)), kStatusInvalidParameter);  // finish without start
    EXPECT_EQ(Set(*c, 7, UploadCommand(5, 0)), kStatusInvalidParameter);  // unknown command
}
