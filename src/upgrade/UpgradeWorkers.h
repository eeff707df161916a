#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/Status.h"
#include "fx3/EepromImageCheck.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeJob.h"

namespace camflash {

class CaptureVideo;

// LoadBootImage's results are the boot image check's (fx3/EepromImageCheck.h): kImageOk, or
// kImageMissingInput ... kImageBadType in the order the checks are made.

// Reads the file at `path` (once) into `buffer` (kImageBufferSize bytes) from offset 0 and checks
// its boot image header. On 0, `fileLength` is the file's length and `eepromSize` the capacity of
// one EEPROM device for the header's size code; the buffer past the file is left as it was. A file
// shorter than the header fails the first check whose byte is missing (<2 bytes: -4, 2: -5,
// 3: -6).
Status LoadBootImage(const std::string& path, uint8_t* buffer, uint32_t* eepromSize,
                     uint32_t* fileLength);

// Sends `count` image bytes from `offset` as EepromFrames of up to 2048 bytes with the given
// device select, addresses 0, 2048, ... Returns 0 when all were accepted (also for count <= 0),
// -1 without a device or image, else the first failing request's code (nothing sent after it).
Status WriteEepromSpan(CaptureVideo* device, const uint8_t* image, uint16_t deviceSelect,
                       int32_t offset, int32_t count);

// Exit codes of EepromUpgradeWorker.
inline constexpr int32_t kEepromExitOk = 0;
inline constexpr int32_t kEepromExitImageRejected = -2;
inline constexpr int32_t kEepromExitStartRefused = -3;
inline constexpr int32_t kEepromExitWriteFailed = -4;

// Mode 2: check the image, UploadCommand, frames device by device, completion reply; then one
// WM_UPGRADE_STATUS 1 or 2. No pauses and no progress messages. Prints one line to
// job.infoStream before the first request.
int32_t EepromUpgradeWorker(UpgradeJob& job);
// Mode 1 (and every mode other than 2 and 3): 60-byte packets on selector 9, then a status poll
// until the camera reports 1 or 2 or stopRequested is set. Returns 0.
int32_t PacketUploadWorker(UpgradeJob& job);
// Mode 3: 512-byte blocks on selector 8 between start and finish commands, then two status
// reads. A closing status 1 is sent only when no failure was seen. Returns 0.
int32_t BlockUploadWorker(UpgradeJob& job);

// The image a worker sends: job.image when the creator read it, else the file at job.filePath
// read now, once (bounded to kImageBufferSize). nullptr when the file cannot be read whole.
ImageBytes ImageForJob(const UpgradeJob& job);

// Reports a failed request: WM_UPGRADE_DEVICE_LOST when the failure took the camera away (the
// device object closes itself on a device-gone status), so that the window says the device was
// disconnected rather than blaming the package; else `message` with `wParam`.
void ReportFailure(UpgradeJob& job, uint32_t message, uint32_t wParam);

// Runs the worker that job.UpgradeMode selects on the calling thread and returns its exit code.
// UpgradeRunner is the one that runs it on a thread of its own.
int32_t RunUpgradeWorker(UpgradeJob& job);

}  // namespace camflash
