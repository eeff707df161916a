#include <gtest/gtest.h>

#include "SimDriver.h"

using namespace camflash;
using namespace camflash::sim;
using namespace camflash::sim::test;

namespace {

// Frames as the camera logged them: (select, address, length).
std::vector<std::array<uint16_t, 3>> LoggedFrames(const SimCamera& c) {
    std::vector<std::array<uint16_t, 3>> out;
    for (const SimRequest& r : c.log()) {
        if (r.node != 2 || r.selector != 14 || r.direction != kSet) continue;
        const auto* b = r.bytes.data();
        out.push_back({static_cast<uint16_t>(b[0] | b[1] << 8),
                       static_cast<uint16_t>(b[2] | b[3] << 8),
                       static_cast<uint16_t>(b[4] | b[5] << 8)});
    }
    return out;
}

}  // namespace

// Every layout of the image on the EEPROM devices ends up byte for byte at its image offset.
TEST(SimEepromWrite, StoresThePaddedImageByteForByte) {
    struct Case {
        size_t length;
        uint8_t control;
        size_t frames;
    };
    const Case cases[] = {
        {1000, 0x00, 1},      // one 1024-byte device, 24 bytes of padding
        {3000, 0xF0, 3},      // selects 0, 1, 2; high control bits ignored
        {70000, 0x0E, 35},    // 131072-byte devices: select 0 and select 4
        {100000, 0x0C, 49},   // 65536-byte devices: select 0 and select 1
        {200000, 0x0E, 98},   // selects 0, 4, 1, 5
        {524288, 0x0E, 256},  // the whole bank: selects 0, 4, 1, 5, 2, 6, 3, 7
        {65536, 0x0C, 32},    // exactly one device
        {4096, 0x02, 2},      // 2048-byte devices, one frame each
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        auto c = Camera();
        const auto image = BootImage(k.length, k.control);
        ASSERT_EQ(WriteEeprom(*c, image), 1);
        const auto padded = Padded(image);
        const auto bank = c->eeprom();
        ASSERT_TRUE(std::equal(padded.begin(), padded.end(), bank.begin()));
        // Past the announced length the bank is still erased.
        EXPECT_TRUE(std::all_of(bank.begin() + static_cast<ptrdiff_t>(padded.size()), bank.end(),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(LoggedFrames(*c).size(), k.frames);
    }
}

TEST(SimEepromWrite, FramesBeforeTheHeaderFrameWaitForIt) {
    auto c = Camera();
    const auto image = BootImage(3000, 0x00);  // 1024-byte devices
    const auto padded = Padded(image);
    ASSERT_EQ(Set(*c, 7, UploadCommand(2, static_cast<uint32_t>(padded.size()))), 0);
    ASSERT_EQ(Set(*c, 14, Frame(2, 0, &padded[2048], 960)), 0);
    ASSERT_EQ(Set(*c, 14, Frame(1, 0, &padded[1024], 1024)), 0);
    ASSERT_EQ(Set(*c, 14, Frame(0, 0, &padded[0], 1024)), 0);
    std::vector<uint8_t> reply(2056, 0);
    ASSERT_EQ(Get(*c, 14, reply), 0);
    EXPECT_EQ(reply[0], 1);
    const auto bank = c->eeprom();
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), bank.begin()));
}

// Each way the write can go wrong gives completion 0, not 1.
TEST(SimEepromWrite, IncompleteOrInvalidWritesDoNotComplete) {
    const auto good = Padded(BootImage(3000, 0x00));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t announced;
        int skipFrame;  // index of a frame not sent, or -1
    };
    auto badType = good;
    badType[3] = 0xB1;
    auto badSignature = good;
    badSignature[1] = 'X';
    auto controlBit = good;
    controlBit[2] = 0x01;
    const Case cases[] = {
        {"missing frame", good, 3008, 1},        {"announced more than sent", good, 3072, -1},
        {"image type", badType, 3008, -1},       {"signature", badSignature, 3008, -1},
        {"control bit 0", controlBit, 3008, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = Camera();
        ASSERT_EQ(Set(*c, 7, UploadCommand(2, k.announced)), 0);
        const uint16_t lengths[] = {1024, 1024, 960};
        for (int f = 0; f < 3; ++f) {
            if (f == k.skipFrame) continue;
            ASSERT_EQ(
                Set(*c, 14, Frame(static_cast<uint16_t>(f), 0, &k.image[f * 1024u], lengths[f])),
                0);
        }
        std::vector<uint8_t> reply(2056, 0xEE);
        ASSERT_EQ(Get(*c, 14, reply), 0);
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(c->reboots(), 0u);
        // The session is over: the next read is a plain version answer again.
        ASSERT_EQ(Get(*c, 14, reply), 0);
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(reply[3], 15);
    }
}

TEST(SimEepromWrite, RefusesFramesThatCannotBeStored) {
    auto c = Camera();
    const auto image = Padded(BootImage(4096, 0x00));  // 1024-byte devices
    std::vector<uint8_t> frame = Frame(0, 0, image.data(), 1024);
    EXPECT_EQ(Set(*c, 14, frame), kStatusInvalidParameter);  // no start command yet
    EXPECT_EQ(Set(*c, 7, UploadCommand(2, 524289)), kStatusInvalidParameter);
    ASSERT_EQ(Set(*c, 7, UploadCommand(2, 4096)), 0);
    ASSERT_EQ(Set(*c, 14, frame), 0);
    struct Case {
        const char* what;
        uint16_t select, address, length;
    };
    const Case cases[] = {
        {"crosses its 1024-byte device", 1, 512, 1024},
        {"zero length", 1, 0, 0},
        {"longer than a frame", 1, 0, 2049},
        {"beyond the bank", 512, 0, 64},
    };
    for (const Case& k : cases) {
        auto f = Frame(k.select, k.address, image.data(), std::min<uint16_t>(k.length, 2048));
        f[4] = static_cast<uint8_t>(k.length);
        f[5] = static_cast<uint8_t>(k.length >> 8);
        EXPECT_EQ(Set(*c, 14, f), kStatusInvalidParameter) << k.what;
    }
    // A frame record too short for the length it states.
    std::vector<uint8_t> truncated(frame.begin(), frame.begin() + 100);
    EXPECT_EQ(Set(*c, 14, truncated), kStatusInvalidParameter);
    EXPECT_EQ(c->eeprom()[1024], 0xFF);
}

TEST(SimEepromWrite, ForcedCompletionByteIsAnswered) {
    for (const uint8_t forced : {0, 2, 0xFF}) {
        SimCameraConfig config;
        config.completion = forced;
        auto c = Camera(config);
        EXPECT_EQ(WriteEeprom(*c, BootImage(1000, 0)), forced);
        EXPECT_EQ(c->reboots(), 0u);  // only a reported success restarts the camera
    }
}

TEST(SimEepromWrite, SuccessRestartsTheCamera) {
    SimCameraConfig config;
    config.awayTime = std::chrono::milliseconds(1500);
    auto c = Camera(config);
    ASSERT_EQ(WriteEeprom(*c, BootImage(1000, 0)), 1);
    EXPECT_EQ(c->reboots(), 1u);
    EXPECT_FALSE(c->present());
    std::vector<uint8_t> buf(60);
    EXPECT_EQ(Get(*c, 4, buf), kStatusDeviceNotConnected);
    c->clock().Advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(c->present());
    EXPECT_EQ(Get(*c, 4, buf), 0);
    // The EEPROM keeps what was written.
    EXPECT_EQ(c->eeprom()[0], 'C');
}
