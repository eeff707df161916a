/*
 * Builds and recognises the fixed-size packets of an upload. Start and finish share one command
 * layout and differ in code and length; a data packet is a sequence byte followed by image bytes.
 * Building and parsing use the same offsets, so a layout change must keep both in step.
 */
#include "device/ControlPacket.h"

#include <algorithm>
#include <cstring>

namespace camflash {
namespace {

// Bytes 0..19 of the start and finish packets; byte 21 follows the code.
constexpr uint8_t kCommandHead[] = {0x1A, 0x01, 0x06, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x1B, 0x04};
constexpr size_t kCodeByte = sizeof kCommandHead;  // 20
constexpr uint8_t kCodeEnd = 0xFF;                 // byte 21
constexpr size_t kLengthByte = kCodeByte + 2;      // 22..25

ControlPacket MakeCommandPacket(uint8_t code, uint32_t length) {
    ControlPacket p{};
    std::memcpy(p.data(), kCommandHead, sizeof kCommandHead);
    p[kCodeByte] = code;
    p[kCodeByte + 1] = kCodeEnd;
    // Lowest byte first: 100000 (0x186A0) is stored as A0 86 01 00.
    for (size_t i = 0; i < 4; ++i) p[kLengthByte + i] = static_cast<uint8_t>(length >> (8 * i));
    return p;
}

// Reads 22 bytes and leaves the length field unchecked.
bool IsCommandPacket(const uint8_t* p, uint8_t code) {
    return std::memcmp(p, kCommandHead, sizeof kCommandHead) == 0 && p[kCodeByte] == code &&
           p[kCodeByte + 1] == kCodeEnd;
}

}  // namespace

ControlPacket MakeStartPacket(uint32_t imageLength) {
    return MakeCommandPacket(kPacketCodeStart, imageLength);
}

ControlPacket MakeFinishPacket() {
    return MakeCommandPacket(kPacketCodeFinish, 0);
}

ControlPacket MakeDataPacket(uint8_t sequence, const uint8_t* data, size_t length) {
    ControlPacket p{};
    p[0] = sequence;
    // Longer input is cut to the payload size; shorter or null input leaves zeros.
    if (data) std::memcpy(&p[1], data, std::min(length, kPacketPayload));
    return p;
}

// A packet that matches neither command is taken as data, without an error result.
ParsedControlPacket ParseControlPacket(const uint8_t* packet) {
    ParsedControlPacket parsed;
    if (IsCommandPacket(packet, kPacketCodeStart)) {
        parsed.kind = ParsedControlPacket::Kind::Start;
        for (size_t i = 0; i < 4; ++i)
            parsed.imageLength |= static_cast<uint32_t>(packet[kLengthByte + i]) << (8 * i);
    } else if (IsCommandPacket(packet, kPacketCodeFinish)) {
        parsed.kind = ParsedControlPacket::Kind::Finish;
    } else {
        parsed.sequence = packet[0];
        // Points into the caller's packet, which must outlive the parsed result.
        parsed.data = packet + 1;
    }
    return parsed;
}

}  // namespace camflash
