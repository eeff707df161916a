#include "upgrade/UpgradeWorkers.h"

namespace camflash {

ImageBytes ImageForJob(const UpgradeJob& job) {
    if (job.image) return job.image;
    ImageFileContents contents = ReadImageFile(job.filePath, kImageBufferSize);
    if (contents.result != ImageFileContents::Result::Ok) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(std::move(contents.bytes));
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
