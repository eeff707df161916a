#include "SimBackend.h"

namespace camflash {

namespace {

class SimChannel : public CameraChannel {
public:
    explicit SimChannel(std::shared_ptr<sim::SimCamera> camera) : camera_(std::move(camera)) {}
    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                   uint8_t* data, uint32_t length) override {
        return camera_->Handle(unit, selector, direction, data, length);
    }

private:
    std::shared_ptr<sim::SimCamera> camera_;
};

}  // namespace

SimBackend::SimBackend(size_t cameras) {
    for (size_t i = 0; i < cameras; ++i) cameras_.push_back(std::make_shared<sim::SimCamera>());
}

std::unique_ptr<SimBackend> SimBackend::FromEnvironment(std::string*) {
    return std::make_unique<SimBackend>(1);
}

Status SimBackend::Enumerate(std::vector<DeviceEntry>& out) {
    out.clear();
    for (size_t i = 0; i < cameras_.size(); ++i) {
        const std::string node = "sim:" + std::to_string(i);
        out.push_back(DeviceEntry{DeviceIdentity{node, node}, cameras_[i]->config().name});
    }
    return kStatusOk;
}

Status SimBackend::Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) {
    for (size_t i = 0; i < cameras_.size(); ++i) {
        if (id.key == "sim:" + std::to_string(i)) {
            out = std::make_unique<SimChannel>(cameras_[i]);
            return kStatusOk;
        }
    }
    return kStatusDeviceNotConnected;
}

std::unique_ptr<HotplugMonitor> SimBackend::CreateHotplugMonitor() { return nullptr; }

}  // namespace camflash
