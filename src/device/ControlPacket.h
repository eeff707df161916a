#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/ExtensionUnitProtocol.h"

namespace camflash {

// The 60-byte records SET on selector 9 during a packet upload: one start packet announcing the
// image length, data packets of a sequence number and 59 image bytes each, one finish packet.
// Built here and parsed here, for the engine, the device object's own upload and the simulated
// camera alike.
using ControlPacket = std::array<uint8_t, kControlPacketSize>;

inline constexpr size_t kPacketPayload = 59;     // image bytes per data packet (bytes 1..59)
inline constexpr uint8_t kPacketCodeStart = 2;   // byte 20 of a start packet
inline constexpr uint8_t kPacketCodeFinish = 3;  // byte 20 of a finish packet

// Start and finish packets share the fixed bytes 0..19 and 21, which the camera's firmware
// expects as they are; byte 20 tells them apart, bytes 22..25 carry the length (little-endian).
ControlPacket MakeStartPacket(uint32_t imageLength);
ControlPacket MakeFinishPacket();  // length 0
// Sequence number in byte 0 and up to 59 image bytes from byte 1; the rest zero.
ControlPacket MakeDataPacket(uint8_t sequence, const uint8_t* data, size_t length);

// What a received packet is. Anything that is not a start or finish packet counts as data.
struct ParsedControlPacket {
    enum class Kind { Start, Finish, Data };
    Kind kind = Kind::Data;
    uint32_t imageLength = 0;       // Start: the announced image length
    uint8_t sequence = 0;           // Data: byte 0
    const uint8_t* data = nullptr;  // Data: the kPacketPayload bytes after the sequence number
};
// `packet` holds kControlPacketSize bytes.
ParsedControlPacket ParseControlPacket(const uint8_t* packet);

}  // namespace camflash
