/*
 * Round-trips control packets in memory, with no device: what the Make functions build must parse
 * back to the same kind and fields, and a start packet altered in one place must come back as
 * data. ParseControlPacket gets a bare pointer and no length, so the caller must hand it a whole
 * packet.
 */
#include <gtest/gtest.h>

#include "device/ControlPacket.h"

namespace camflash::test {
namespace {

using Kind = ParsedControlPacket::Kind;

TEST(ControlPacket, ParsesWhatItBuilds) {
    // Four different bytes, so a swapped byte order would show in the parsed length.
    const ParsedControlPacket start = ParseControlPacket(MakeStartPacket(0x01020304).data());
    EXPECT_EQ(start.kind, Kind::Start);
    EXPECT_EQ(start.imageLength, 0x01020304u);

    EXPECT_EQ(ParseControlPacket(MakeFinishPacket().data()).kind, Kind::Finish);

    const uint8_t image[70] = {7, 8, 9};
    const ControlPacket dataPacket = MakeDataPacket(5, image, sizeof image);
    const ParsedControlPacket data = ParseControlPacket(dataPacket.data());
    EXPECT_EQ(data.kind, Kind::Data);
    EXPECT_EQ(data.sequence, 5);
    // The parsed data points into the packet, just past the sequence in byte 0, so the packet must
    // outlive the result.
    ASSERT_EQ(data.data, dataPacket.data() + 1);
    EXPECT_EQ(data.data[0], 7);
    EXPECT_EQ(data.data[2], 9);
}

// The camera takes only the exact fixed bytes as a command; a packet that differs anywhere in
// them is data, whatever its code byte says.
TEST(ControlPacket, ACommandWithAnyFixedByteChangedIsData) {
    for (size_t at :
         {size_t{0}, size_t{3}, size_t{4}, size_t{17}, size_t{18}, size_t{19}, size_t{21}}) {
        SCOPED_TRACE(at);
        ControlPacket p = MakeStartPacket(10);
        p[at] ^= 0x40;
        const ParsedControlPacket parsed = ParseControlPacket(p.data());
        EXPECT_EQ(parsed.kind, Kind::Data);
        EXPECT_EQ(parsed.sequence, p[0]);
    }
    ControlPacket unknownCode = MakeStartPacket(10);
    unknownCode[20] = 4;
    EXPECT_EQ(ParseControlPacket(unknownCode.data()).kind, Kind::Data);
}

}  // namespace
}  // namespace camflash::test
