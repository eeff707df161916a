#pragma once

// What travels through the camera's two extension units: the units, their control selectors,
// the lengths of the records, and how often a caller repeats a request. Declared here once; the
// device object, the upgrade engine, both programs and the simulated camera all use these.

#include <cstddef>
#include <cstdint>

#include "device/ExtensionUnit.h"

namespace camflash {

// ---- Main unit (kMainUnit) ----
inline constexpr uint32_t kSelectorDeviceInfo = 4;     // GET: versions (60-byte answer)
inline constexpr uint32_t kSelectorUploadCommand = 7;  // UploadCommand, 16 bytes
inline constexpr uint32_t kSelectorBlock = 8;          // one 512-byte block
inline constexpr uint32_t kSelectorPacket = 9;  // ControlPacket / StatusAnswer / 3-byte status
inline constexpr uint32_t kSelectorFactoryDefault = 10;  // SET of one byte 0
inline constexpr uint32_t kSelectorEeprom = 14;          // EepromFrame / completion reply
inline constexpr uint32_t kSelectorReboot = 24;          // SET of one byte 0

// ---- Naming unit (kNamingUnit) ----
inline constexpr uint32_t kSelectorUvcName = 1;  // the name of the camera's video device
inline constexpr uint32_t kSelectorUacName = 2;  // the name of its audio device

// ---- Record lengths ----
inline constexpr size_t kDeviceInfoSize = 60;
inline constexpr size_t kUploadCommandSize = 16;
inline constexpr size_t kEepromFrameSize = 2056;
inline constexpr size_t kControlPacketSize = 60;
inline constexpr size_t kStatusAnswerSize = 60;
inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kBlockStatusSize = 3;
inline constexpr size_t kCommandSize = 1;     // reboot, factory default
inline constexpr size_t kNameSetLength = 64;  // a name record as written
inline constexpr size_t kNameGetLength = 60;  // a name as read back

// ---- Record layouts ----
// Selector 4 answer: the USB controller version in bytes 9..11 (a fourth part in byte 12).
inline constexpr size_t kDeviceInfoUsbVersionAt = 9;
// Selector 14 answer: byte 0 the EEPROM write's completion, the USB version in bytes 1..4.
inline constexpr size_t kEepromReplyUsbVersionAt = 1;
inline constexpr uint8_t kEepromComplete = 1;  // byte 0: the camera has the whole image
// StatusAnswer: byte 0 the camera's status, the version groups from byte 1.
inline constexpr size_t kStatusAnswerGroupsAt = 1;
// UploadCommand: byte 0 the code, bytes 4..7 the total length (little-endian), the rest 0.
inline constexpr uint8_t kUploadCommandStart = 2;
inline constexpr uint8_t kUploadCommandFinish = 3;
inline constexpr size_t kUploadCommandLengthAt = 4;
// EepromFrame: an 8-byte header (select, address, length, reserved; 16 bits each,
// little-endian) and up to 2048 bytes of data.
inline constexpr size_t kEepromFrameHeader = 8;
inline constexpr uint32_t kEepromFrameData = 2048;
inline constexpr size_t kEepromFrameAddressAt = 2;
inline constexpr size_t kEepromFrameLengthAt = 4;

// ---- The camera's status byte after an upload ----
// StatusAnswer byte 0 after a packet upload: other values while it works (3, 4, 5), then
// done or failed.
inline constexpr uint8_t kPacketStatusDone = 1;
inline constexpr uint8_t kPacketStatusFailed = 2;
// Byte 0 of the 3-byte block status: a failure in 3..5, done in 6..7, else still working.
inline constexpr uint8_t kBlockStatusFailedFirst = 3;
inline constexpr uint8_t kBlockStatusFailedLast = 5;
inline constexpr uint8_t kBlockStatusDoneFirst = 6;
inline constexpr uint8_t kBlockStatusDoneLast = 7;

// ---- Tries of a request that keeps failing (the device layer itself never repeats) ----
inline constexpr int kStartFinishTries = 2;  // start and finish records of the uploads
inline constexpr int kDataTries = 3;         // their data

}  // namespace camflash
