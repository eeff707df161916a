// Boot image check and the EEPROM write (mode 2).
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "device/CaptureVideo.h"
#include "platform/SignalDeferral.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

namespace {

constexpr char kInfoLine[] = "Info: Writing firmware image to I2C EEPROM\n";

using FrameCallback = std::function<void(uint32_t bytes)>;

// Cuts count bytes from image + offset into frames and stops at the first one refused. The address
// inside the device starts at 0 for each span while offset runs on through the image, so a span
// may hold at most 65536 bytes before the 16-bit address wraps.
Status WriteSpan(CaptureVideo* device, const uint8_t* image, uint16_t deviceSelect, int32_t offset,
                 int32_t count, const FrameCallback& onFrame) {
    if (!device || !image) return kStatusNoDevice;
    EepromFrame frame;
    uint32_t address = 0;
    while (count > 0) {
        const auto n = static_cast<uint16_t>(count < static_cast<int32_t>(kEepromFrameData)
                                                 ? count
                                                 : static_cast<int32_t>(kEepromFrameData));
        FillEepromFrame(frame, deviceSelect, static_cast<uint16_t>(address), image + offset, n);
        const Status result =
            device->ExtensionControl(kSelectorEeprom, kSet, frame.data(), kEepromFrameSize);
        if (result < 0) return result;
        if (onFrame) onFrame(n);
        address += n;
        offset += n;
        count -= n;
    }
    return kStatusOk;
}

}  // namespace

// Nothing is copied until the check has passed, so a refused image leaves buffer untouched,
// although fileLength is already set by then. The size of buffer is not passed, so the caller has
// to provide kImageBufferSize bytes, the limit the file is read with.
Status LoadBootImage(const std::string& path, uint8_t* buffer, uint32_t* eepromSize,
                     uint32_t* fileLength) {
    if (path.empty() || !buffer || !eepromSize || !fileLength) return kImageMissingInput;
    const ImageFileContents file = ReadImageFile(path, kImageBufferSize);
    if (file.result == ImageFileContents::Result::TooLarge) return kImageTooLarge;
    if (file.result != ImageFileContents::Result::Ok) return kImageCannotOpen;
    *fileLength = static_cast<uint32_t>(file.bytes.size());
    const Status checked = CheckBootImage(file.bytes.data(), file.bytes.size(), eepromSize);
    if (checked != kImageOk) return checked;
    std::memcpy(buffer, file.bytes.data(), file.bytes.size());
    return kImageOk;
}

Status WriteEepromSpan(CaptureVideo* device, const uint8_t* image, uint16_t deviceSelect,
                       int32_t offset, int32_t count) {
    return WriteSpan(device, image, deviceSelect, offset, count, nullptr);
}

int32_t EepromUpgradeWorker(UpgradeJob& job) {
    CaptureVideo* device = job.device;
    // A job without a device or a path ends with kEepromExitOk and sends no message, so the exit
    // code alone does not tell that something was written.
    if (!device) return kEepromExitOk;
    const std::string path = job.filePath;
    if (path.empty()) return kEepromExitOk;

    // The image is copied into a zeroed buffer of the largest size, so the padding up to a
    // multiple of 64 bytes is zeros.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageBufferSize]());
    uint32_t eepromSize = 0;
    const ImageBytes bytes = ImageForJob(job);
    // A failed allocation ends like a refused image, before anything is sent to the camera. The
    // check also fills eepromSize, which decides how the write is split below.
    if (!image || !bytes || CheckBootImage(bytes->data(), bytes->size(), &eepromSize) != kImageOk) {
        job.Send(WM_UPGRADE_STATUS, kUpgradeStatusFailure);
        return kEepromExitImageRejected;
    }
    const auto fileLength = static_cast<uint32_t>(bytes->size());
    std::memcpy(image.get(), bytes->data(), fileLength);

    if (job.infoStream) {
        std::fputs(kInfoLine, job.infoStream);
        std::fflush(job.infoStream);
    }

    // From the first request until the camera has answered, an interrupt must not leave the
    // EEPROM half written.
    const SignalDeferral::Section writing;
    const auto padded = static_cast<uint32_t>(PaddedLength(fileLength));
    // The camera is told the padded length, the same total that the frames add up to and that
    // progress is measured against: an image of 1000 bytes is announced and written as 1024.
    UploadCommand command = MakeUploadCommand(kUploadCommandStart, padded);
    if (device->ExtensionControl(kSelectorUploadCommand, kSet, command.data(), command.size()) <
        0) {
        ReportFailure(job, WM_UPGRADE_STATUS, kUpgradeStatusFailure);
        return kEepromExitStartRefused;
    }

    uint64_t written = 0;
    // Runs after a frame was accepted, so the count covers only what the camera took, summed over
    // all spans.
    const FrameCallback onFrame = [&](uint32_t count) {
        written += count;
        job.ReportBytes(written, padded);
    };
    // Device by device; a device beyond 65536 bytes (size code 7) takes a second span whose
    // select is 4 higher.
    uint32_t remaining = padded;
    uint32_t offset = 0;
    uint16_t select = 0;
    bool ok = true;
    // With an eepromSize of 32768 and 81920 padded bytes the chunks are 32768, 32768 and 16384, at
    // selects 0, 1 and 2. The loop needs an eepromSize above 0, or remaining would not shrink.
    while (ok && remaining != 0) {
        const uint32_t chunk = remaining < eepromSize ? remaining : eepromSize;
        const auto at = static_cast<int32_t>(offset);
        if (chunk <= kEepromSpanLimit) {
            ok = WriteSpan(device, image.get(), select, at, static_cast<int32_t>(chunk), onFrame) ==
                 0;
        } else {
            // For a chunk of 100032 bytes the first span takes 65536 and the second the other
            // 34496, with its addresses starting at 0 again. The second is not begun when the
            // first has failed.
            ok = WriteSpan(device, image.get(), select, at, static_cast<int32_t>(kEepromSpanLimit),
                           onFrame) == 0 &&
                 WriteSpan(device, image.get(), static_cast<uint16_t>(select + kEepromHighHalf),
                           at + static_cast<int32_t>(kEepromSpanLimit),
                           static_cast<int32_t>(chunk - kEepromSpanLimit), onFrame) == 0;
        }
        remaining -= chunk;
        offset += chunk;
        ++select;
    }

    if (ok) {
        EepromFrame reply{};
        // Accepted frames alone are not a success: the camera must also answer with
        // kEepromComplete, and it is asked only when every frame went through.
        ok = device->ExtensionControl(kSelectorEeprom, kGet, reply.data(), reply.size()) >= 0 &&
             reply[0] == kEepromComplete;
    }
    image.reset();
    if (ok)
        job.Send(WM_UPGRADE_STATUS, kUpgradeStatusSuccess);
    else
        ReportFailure(job, WM_UPGRADE_STATUS, kUpgradeStatusFailure);
    return ok ? kEepromExitOk : kEepromExitWriteFailed;
}

}  // namespace camflash
