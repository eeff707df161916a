/*
 * Chooses the worker for the job's mode and holds two helpers, one that gets the image bytes and
 * one that reports a failed request.
 */
#include "upgrade/UpgradeWorkers.h"

#include "device/CaptureVideo.h"

namespace camflash {

ImageBytes ImageForJob(const UpgradeJob& job) {
    if (job.image) return job.image;
    ImageFileContents contents = ReadImageFile(job.filePath, kImageBufferSize);
    if (contents.result != ImageFileContents::Result::Ok) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(std::move(contents.bytes));
}

void ReportFailure(UpgradeJob& job, uint32_t message, uint32_t wParam) {
    // Asked at the moment of reporting, so a device that closed itself during the request replaces
    // both the message and its wParam.
    if (job.device && !job.device->IsOpen())
        job.Send(WM_UPGRADE_DEVICE_LOST, 0);
    else
        job.Send(message, wParam);
}

int32_t RunUpgradeWorker(UpgradeJob& job) {
    switch (job.UpgradeMode) {
        case kUpgradeModeBlock:
            return BlockUploadWorker(job);
        case kUpgradeModeEeprom:
            return EepromUpgradeWorker(job);
        default:
            return PacketUploadWorker(job);
    }
}

}  // namespace camflash
