// Boot image check and the EEPROM write (mode 2).
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "CaptureVideo.h"
#include "ImageFile.h"
#include "UpgradeWorkers.h"

namespace camflash {

namespace {

constexpr uint8_t kSignature0 = 'C';
constexpr uint8_t kSignature1 = 'Y';
constexpr uint8_t kImageType = 0xB0;
constexpr char kInfoLine[] = "Info: Writing firmware image to I2C EEPROM\n";

using FrameCallback = std::function<void(uint32_t bytes)>;

Status WriteSpan(CaptureVideo* device, const uint8_t* image, uint16_t deviceSelect,
                 int32_t offset, int32_t count, const FrameCallback& onFrame) {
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

Status LoadBootImage(const std::string& path, uint8_t* buffer, uint32_t* eepromSize,
                     uint32_t* fileLength) {
    if (path.empty() || !buffer || !eepromSize || !fileLength) return kImageMissingInput;
    ImageFile file;
    if (file.Open(path) < 0) return kImageCannotOpen;
    if (file.size() > kImageBufferSize) return kImageTooLarge;
    const auto length = static_cast<uint32_t>(file.size());
    *fileLength = length;

    // The header is read byte group by byte group into the start of the buffer; a byte that is
    // missing fails its own check.
    if (file.Read(buffer, 2) != 2 || buffer[0] != kSignature0 || buffer[1] != kSignature1)
        return kImageNoSignature;
    if (file.Read(buffer, 1) != 1 || (buffer[0] & 0x01) != 0) return kImageBadControl;
    *eepromSize = EepromDeviceSize(buffer[0]);
    if (file.Read(buffer, 1) != 1 || buffer[0] != kImageType) return kImageBadType;

    // Bounded to the length seen at open: a file that shrank reads short, one that grew has a
    // byte left over. Either way the image in the buffer is not the file, so it is refused.
    if (!file.Rewind()) return kImageCannotOpen;
    if (file.Read(buffer, length) != length || file.failed()) return kImageCannotOpen;
    uint8_t extra;
    if (file.Read(&extra, 1) != 0 || file.failed()) return kImageCannotOpen;
    return kImageOk;
}

Status WriteEepromSpan(CaptureVideo* device, const uint8_t* image, uint16_t deviceSelect,
                       int32_t offset, int32_t count) {
    return WriteSpan(device, image, deviceSelect, offset, count, nullptr);
}

int32_t EepromUpgradeWorker(UpgradeJob& job) {
    CaptureVideo* device = job.device;
    if (!device) return kEepromExitOk;
    const std::string path = job.filePath;
    if (path.empty()) return kEepromExitOk;

    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageBufferSize]());
    uint32_t eepromSize = 0;
    uint32_t fileLength = 0;
    if (LoadBootImage(path, image.get(), &eepromSize, &fileLength) != kImageOk) {
        job.Send(WM_UPGRADE_STATUS, kUpgradeStatusFailure);
        return kEepromExitImageRejected;
    }

    if (job.infoStream) {
        std::fputs(kInfoLine, job.infoStream);
        std::fflush(job.infoStream);
    }

    const uint32_t padded = PaddedLength(fileLength);
    UploadCommand command = MakeUploadCommand(kUploadCommandStart, padded);
    if (device->ExtensionControl(kSelectorUploadCommand, kSet, command.data(), command.size()) <
        0) {
        job.Send(WM_UPGRADE_STATUS, kUpgradeStatusFailure);
        return kEepromExitStartRefused;
    }

    uint64_t written = 0;
    const FrameCallback onFrame = [&](uint32_t bytes) {
        written += bytes;
        job.ReportBytes(written, padded);
    };
    // Device by device; a device beyond 65536 bytes (size code 7) takes a second span whose
    // select is 4 higher.
    uint32_t remaining = padded;
    uint32_t offset = 0;
    uint16_t select = 0;
    bool ok = true;
    while (ok && remaining != 0) {
        const uint32_t chunk = remaining < eepromSize ? remaining : eepromSize;
        const auto at = static_cast<int32_t>(offset);
        if (chunk <= kEepromSpanLimit) {
            ok = WriteSpan(device, image.get(), select, at, static_cast<int32_t>(chunk),
                           onFrame) == 0;
        } else {
            ok = WriteSpan(device, image.get(), select, at,
                           static_cast<int32_t>(kEepromSpanLimit), onFrame) == 0 &&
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
        ok = device->ExtensionControl(kSelectorEeprom, kGet, reply.data(), reply.size()) >= 0 &&
             reply[0] == kEepromComplete;
    }
    image.reset();
    job.Send(WM_UPGRADE_STATUS, ok ? kUpgradeStatusSuccess : kUpgradeStatusFailure);
    return ok ? kEepromExitOk : kEepromExitWriteFailed;
}

}  // namespace camflash
