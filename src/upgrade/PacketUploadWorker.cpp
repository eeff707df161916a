// Packet upload (mode 1): 60-byte packets on selector 9, then a status poll.
#include <algorithm>

#include "device/CaptureVideo.h"
#include "platform/SignalDeferral.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

namespace {

Status SetPacket(CaptureVideo& device, const ControlPacket& packet, int tries) {
    return device.SetWithTries(kSelectorPacket, packet.data(), packet.size(), tries);
}

}  // namespace

int32_t PacketUploadWorker(UpgradeJob& job) {
    if (!job.device) return 0;
    CaptureVideo& device = *job.device;
    DeviceInfo pollRecord;

    const ImageBytes image = ImageForJob(job);
    if (!image) {
        job.Send(WM_UPGRADE_OPEN_FAILED, 0);
        return 0;
    }
    const auto imageLength = static_cast<uint32_t>(image->size());

    uint32_t sent = 0;
    {
        // The data phase runs to its finish packet whatever signal arrives meanwhile.
        const SignalDeferral::Section writing;
        uint8_t sequence = 0;
        if (SetPacket(device, MakeStartPacket(imageLength), kStartFinishTries) >= 0) {
            while (sent < imageLength) {
                const size_t n = std::min<size_t>(kPacketPayload, imageLength - sent);
                if (SetPacket(device, MakeDataPacket(sequence, image->data() + sent, n),
                              kDataTries) < 0)
                    break;
                ++sequence;  // wraps from 255 to 0
                sent += static_cast<uint32_t>(n);
                job.ReportBytes(sent, imageLength);
            }
        }
        if (SetPacket(device, MakeFinishPacket(), kStartFinishTries) < 0 || sent != imageLength) {
            ReportFailure(job, WM_UPGRADE_SEND_FAILED, 0);
            return 0;
        }
    }

    job.stopRequested = 0;
    for (;;) {
        device.QueryStatus(&pollRecord);
        // A camera that left during the poll can no longer report its outcome.
        if (!device.IsOpen()) {
            job.Send(WM_UPGRADE_DEVICE_LOST, 0);
            return 0;
        }
        if (pollRecord.status != -1) {
            job.Send(WM_UPGRADE_STATUS, static_cast<uint32_t>(pollRecord.status));
            if (pollRecord.status == 1 || pollRecord.status == 2) return 0;
        }
        job.Pause(kPacketPollPauseMs);
        if (job.stopRequested != 0) return 0;
    }
}

}  // namespace camflash
