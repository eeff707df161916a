// Packet upload (mode 1): 60-byte packets on selector 9, then a status poll.
#include "CaptureVideo.h"
#include "ImageFile.h"
#include "UpgradeWorkers.h"

namespace camflash {

namespace {

Status SetPacket(CaptureVideo& device, const ControlPacket& packet, int tries) {
    return SetWithTries(device, kSelectorPacket, packet.data(), packet.size(), tries);
}

}  // namespace

int32_t PacketUploadWorker(UpgradeJob& job) {
    if (!job.device) return 0;
    CaptureVideo& device = *job.device;
    DeviceInfo pollRecord;

    ImageFile file;
    if (file.Open(job.filePath) < 0) {
        job.Send(WM_UPGRADE_OPEN_FAILED, 0);
        return 0;
    }
    const auto imageLength = static_cast<uint32_t>(file.size());

    uint32_t sent = 0;
    uint8_t lastProgress = 0;
    uint8_t sequence = 0;
    if (SetPacket(device, MakeStartPacket(imageLength), kStartFinishTries) >= 0) {
        uint8_t data[kPacketPayload];
        size_t n = file.Read(data, sizeof data);
        while (n > 0) {
            if (SetPacket(device, MakeDataPacket(sequence, data, n), kDataTries) < 0) break;
            ++sequence;  // wraps from 255 to 0
            sent += static_cast<uint32_t>(n);
            job.ReportProgress(sent, imageLength, lastProgress);
            n = file.Read(data, sizeof data);
        }
    }
    file.Close();

    // A file that changed length while it was read ends here too: sent differs from the length.
    if (SetPacket(device, MakeFinishPacket(), kStartFinishTries) < 0 || sent != imageLength) {
        job.Send(WM_UPGRADE_SEND_FAILED, 0);
        return 0;
    }

    job.stopRequested = 0;
    for (;;) {
        device.QueryStatus(&pollRecord);
        if (pollRecord.status != -1) {
            job.Send(WM_UPGRADE_STATUS, static_cast<uint32_t>(pollRecord.status));
            if (pollRecord.status == 1 || pollRecord.status == 2) return 0;
        }
        job.Pause(kPacketPollPauseMs);
        if (job.stopRequested != 0) return 0;
    }
}

}  // namespace camflash
