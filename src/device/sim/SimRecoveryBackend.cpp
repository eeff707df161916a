/*
 * Presents simulated cameras as recovery devices, with the position in cameras_ as their identity.
 * Enumerate turns that position into port, node and address; Open finds it again by node alone and
 * wraps the camera in a channel that forwards control requests to it.
 */
#include "device/sim/SimRecoveryBackend.h"

#include "device/sim/SimBackend.h"

namespace camflash::sim {

namespace {

class SimRecoveryChannel : public RecoveryChannel {
  public:
    explicit SimRecoveryChannel(std::shared_ptr<SimCamera> camera) : camera_(std::move(camera)) {}
    Status Control(const UsbSetup& setup, uint8_t* data, uint32_t) override {
        return camera_->RecoveryControl(setup, data);
    }

  private:
    // Shared ownership keeps the camera alive for as long as the channel is open, even if the
    // backend goes first.
    std::shared_ptr<SimCamera> camera_;
};

}  // namespace

SimRecoveryBackend::SimRecoveryBackend(std::vector<std::shared_ptr<SimCamera>> cameras)
    : cameras_(std::move(cameras)) {}

Status SimRecoveryBackend::Enumerate(std::vector<RecoveryDevice>& out) {
    out.clear();
    for (size_t i = 0; i < cameras_.size(); ++i) {
        // Skipped cameras still count: if only camera 1 is in recovery, it is listed as
        // "sim-usb:1" at address 2.
        if (!cameras_[i]->inRecovery()) continue;
        const int n = static_cast<int>(i);
        out.push_back(RecoveryDevice{SimBackend::PortName(i), NodeName(i), 1, n + 1, ""});
    }
    return kStatusOk;
}

Status SimRecoveryBackend::Open(const RecoveryDevice& device,
                                std::unique_ptr<RecoveryChannel>& out) {
    for (size_t i = 0; i < cameras_.size(); ++i) {
        if (device.node != NodeName(i)) continue;
        // Asked again here because the camera may have left recovery since it was enumerated.
        if (!cameras_[i]->inRecovery()) return kStatusDeviceNotConnected;
        out = std::make_unique<SimRecoveryChannel>(cameras_[i]);
        return kStatusOk;
    }
    return kStatusDeviceNotConnected;
}

}  // namespace camflash::sim
