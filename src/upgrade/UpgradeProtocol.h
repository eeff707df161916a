#pragma once

// Chief header of the upgrade engine: the records the camera receives, the numbers of the
// worker-to-dialog messages, the upgrade modes and the status codes those messages carry.
//
// Engine layout (all in namespace camflash):
//   UpgradeProtocol.h  records, message numbers, modes, status codes (this file)
//   UpgradeSink.h      where a worker's six dialog messages go (one synchronous call)
//   UpgradeJob.h       the state a worker shares with its progress window, jointly owned
//   UpgradeWorkers.h   LoadBootImage, WriteEepromSpan, the three workers and the starter
//   ProgressModel.h    the progress window's timer/message state machine, without any GUI
//   ImageFile.h        the bounded, non-blocking file access the workers use

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/CaptureVideo.h"
#include "device/ControlPacket.h"
#include "device/ExtensionUnitProtocol.h"
#include "fx3/BootImage.h"

namespace camflash {

// ---- Worker-to-dialog messages (WM_USER + 106 ... WM_USER + 111) and their wParam ----
inline constexpr uint32_t WM_UPGRADE_PROGRESS = 1130;     // wParam: bar position (ProgressModel.h)
inline constexpr uint32_t WM_UPGRADE_STATUS = 1131;       // wParam: an UpgradeStatus code
inline constexpr uint32_t WM_UPGRADE_DEVICE_LOST = 1132;  // wParam 0; forwarded by the main window
inline constexpr uint32_t WM_UPGRADE_READY = 1133;        // sent by nobody
inline constexpr uint32_t WM_UPGRADE_SEND_FAILED = 1134;  // wParam 0
inline constexpr uint32_t WM_UPGRADE_OPEN_FAILED = 1135;  // wParam 0
// Thread message of the device object's own upload (WM_USER + 120).
inline constexpr uint32_t WM_CAPTURE_UPLOAD = 1144;  // = CaptureVideo::kCaptureUploadMessage

// ---- Which worker a progress window starts ----
inline constexpr int32_t kUpgradeModePacket = 1;  // any value other than 2 and 3 means this
inline constexpr int32_t kUpgradeModeEeprom = 2;  // the only mode the main window uses
inline constexpr int32_t kUpgradeModeBlock = 3;

// ---- Status codes carried by WM_UPGRADE_STATUS ----
// The packet upload passes every status byte of the camera through, so any 0..255 may arrive.
inline constexpr uint32_t kUpgradeStatusSuccess = 1;
inline constexpr uint32_t kUpgradeStatusFailure = 2;
inline constexpr uint32_t kUpgradeStatusReady = 3;   // "Ready to upgrade..."
inline constexpr uint32_t kUpgradeStatusMcu = 4;     // upgrading the microcontroller
inline constexpr uint32_t kUpgradeStatusCamera = 5;  // upgrading the camera
inline constexpr uint32_t kUpgradeStatusBadCredentials = 10;

// ---- Boot image ----
// The worker's buffer holds the largest image.
inline constexpr uint32_t kImageBufferSize = static_cast<uint32_t>(kMaxBootImageLength);
inline constexpr uint32_t kEepromSpanLimit = 65536;  // bytes one device select can address
inline constexpr uint16_t kEepromHighHalf = 4;       // added to the select beyond 65536
// EepromDeviceSize and PaddedLength are the image format's (fx3/BootImage.h).

// ---- UploadCommand: 16 bytes, SET selector 7 (layout: device/ExtensionUnitProtocol.h) ----
using UploadCommand = std::array<uint8_t, kUploadCommandSize>;
// Byte 0 code, bytes 4..7 total length (little-endian), every other byte 0.
UploadCommand MakeUploadCommand(uint8_t code, uint32_t totalLength);

// ---- EepromFrame: 2056 bytes, SET selector 14; the completion reply is a GET of the same ----
using EepromFrame = std::array<uint8_t, kEepromFrameSize>;
// Fills the 8-byte header (select, address, length, reserved 0) and copies `length` (1..2048)
// bytes of data; the rest of the data area is zeroed.
void FillEepromFrame(EepromFrame& frame, uint16_t deviceSelect, uint16_t address,
                     const uint8_t* data, uint16_t length);

// ---- ControlPacket / StatusAnswer: 60 bytes on selector 9 ----
// The packets are built by device/ControlPacket.h (MakeStartPacket, MakeFinishPacket,
// MakeDataPacket); the StatusAnswer is parsed by CaptureVideo::QueryStatus into a DeviceInfo.

// ---- Block upload ----
// Status sent for byte 0 of the 3-byte block status: 6/7 success, 3/4/5 failure, else ready.
uint32_t BlockStatusCode(uint8_t byte0);

// ---- Pauses (milliseconds) ----
inline constexpr uint32_t kPacketPollPauseMs = 500;
inline constexpr uint32_t kBlockPacedPauseMs = 200;
inline constexpr uint32_t kBlockPacedFinishPauseMs = 1000;
inline constexpr uint32_t kBlockPollPauseMs = 500;

}  // namespace camflash
