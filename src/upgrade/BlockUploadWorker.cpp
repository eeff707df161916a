// Block upload (mode 3): 512-byte blocks on selector 8 between start and finish commands.
#include <algorithm>
#include <array>
#include <cstring>

#include "device/CaptureVideo.h"
#include "platform/SignalDeferral.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

namespace {

Status SetCommand(CaptureVideo& device, uint8_t code) {
    // Only the code is filled in; the length field stays 0 for this protocol.
    const UploadCommand command = MakeUploadCommand(code, 0);
    return device.SetWithTries(kSelectorUploadCommand, command.data(), command.size(),
                               kStartFinishTries);
}

Status ReadBlockStatus(CaptureVideo& device, std::array<uint8_t, kBlockStatusSize>& answer) {
    answer.fill(0);
    return device.ExtensionControl(kSelectorPacket, kGet, answer.data(), answer.size());
}

}  // namespace

int32_t BlockUploadWorker(UpgradeJob& job) {
    if (!job.device) return 0;
    CaptureVideo& device = *job.device;

    const ImageBytes image = ImageForJob(job);
    if (!image) {
        job.Send(WM_UPGRADE_OPEN_FAILED, 0);
        return 0;
    }
    const auto imageLength = static_cast<uint32_t>(image->size());
    std::array<uint8_t, kBlockStatusSize> status{};

    uint32_t sent = 0;
    {
        // The data phase runs to its finish command whatever signal arrives meanwhile.
        const SignalDeferral::Section writing;
        if (SetCommand(device, kUploadCommandStart) >= 0) {
            std::array<uint8_t, kBlockSize> block{};
            while (sent < imageLength) {
                const size_t n = std::min<size_t>(kBlockSize, imageLength - sent);
                block.fill(0);
                std::memcpy(block.data(), image->data() + sent, n);
                if (job.pacedUpload) job.Pause(kBlockPacedPauseMs);
                if (device.SetWithTries(kSelectorBlock, block.data(), block.size(), kDataTries) < 0)
                    break;
                sent += static_cast<uint32_t>(n);
                job.ReportBytes(sent, imageLength);
                // The camera expects a status read after a short (last) block; the answer is
                // unused.
                if (n < kBlockSize) ReadBlockStatus(device, status);
            }
        }

        if (job.pacedUpload) job.Pause(kBlockPacedFinishPauseMs);
        // After a failure nothing more is sent: a closing "success" would hide it from the user.
        if (SetCommand(device, kUploadCommandFinish) < 0 || sent != imageLength) {
            ReportFailure(job, WM_UPGRADE_SEND_FAILED, 0);
            return 0;
        }
    }

    job.stopRequested = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        job.Pause(kBlockPollPauseMs);
        if (ReadBlockStatus(device, status) < 0) continue;
        const uint32_t code = BlockStatusCode(status[0]);
        job.Send(WM_UPGRADE_STATUS, code);
        if (code == kUpgradeStatusFailure) return 0;
        if (code == kUpgradeStatusSuccess) break;
    }
    // The camera may be rebooting and unable to answer, so no answer still ends as success.
    job.Send(WM_UPGRADE_STATUS, kUpgradeStatusSuccess);
    return 0;
}

}  // namespace camflash
