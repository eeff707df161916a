#include "device/sim/SimBackend.h"

#include <cstdio>
#include <cstdlib>

#include "device/sim/SimHotplugMonitor.h"

namespace camflash {

namespace {

// An open handle: bound to the camera's generation at open time, so it dies with a reboot.
class SimChannel : public CameraChannel {
  public:
    SimChannel(std::shared_ptr<sim::SimCamera> camera, uint64_t generation)
        : camera_(std::move(camera)), generation_(generation) {}
    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                   uint32_t length) override {
        return camera_->HandleFor(generation_, unit, selector, direction, data, length);
    }
    Status LockWrites() override { return camera_->LockWrites(this) ? kStatusOk : kStatusBusy; }
    void UnlockWrites() override { camera_->UnlockWrites(this); }
    Status InUse() override { return camera_->InUse() ? 1 : 0; }
    uint32_t ControlSize(const ExtensionUnit& unit, uint32_t selector) override {
        return camera_->ControlLength(unit.node, selector);
    }
    ~SimChannel() override { camera_->UnlockWrites(this); }

  private:
    std::shared_ptr<sim::SimCamera> camera_;
    uint64_t generation_;
};

}  // namespace

SimBackend::SimBackend(size_t cameras, const sim::SimCameraConfig& config,
                       std::shared_ptr<sim::SimClock> clock)
    : SimBackend(sim::SimSettings{cameras, config, {}}, std::move(clock)) {}

SimBackend::SimBackend(const sim::SimSettings& settings, std::shared_ptr<sim::SimClock> clock)
    : clock_(clock ? std::move(clock) : sim::SimClock::Real()),
      hub_(std::make_shared<sim::SimHotplugHub>()) {
    for (size_t i = 0; i < settings.cameras; ++i) {
        // An entry in `only` replaces the common configuration for that index. With 3 cameras and
        // an entry for 1, cameras 0 and 2 use settings.camera; an entry for 3 or above is never
        // looked up.
        const auto own = settings.only.find(i);
        auto camera = std::make_shared<sim::SimCamera>(
            own == settings.only.end() ? settings.camera : own->second, clock_);
        // The listeners hold the hub by shared pointer and do not capture the backend, because an
        // open channel can keep its camera alive after the backend is destroyed.
        camera->SetPresenceListener([hub = hub_, node = NodeName(i)](bool present) {
            hub->Publish(HotplugEvent{
                present ? HotplugEvent::Kind::Added : HotplugEvent::Kind::Removed, node});
        });
        // Leaving the bootloader is a removal of the recovery device.
        camera->SetRecoveryListener([hub = hub_, i](bool) {
            hub->Publish(
                HotplugEvent{HotplugEvent::Kind::Removed, sim::SimRecoveryBackend::NodeName(i)});
        });
        cameras_.push_back(std::move(camera));
    }
    recovery_ = std::make_unique<sim::SimRecoveryBackend>(cameras_);
}

SimBackend::~SimBackend() {
    std::string error;
    if (state_ && !state_->Save(cameras_, &error))
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
}

std::unique_ptr<SimBackend> SimBackend::FromText(std::string_view text, std::string* error) {
    sim::SimSettings settings;
    if (!sim::ParseSimSettings(text, settings, error)) return nullptr;
    auto backend = std::make_unique<SimBackend>(settings);
    if (!settings.stateFile.empty()) {
        // Opening needs the cameras to exist already. On failure state_ stays null, so destroying
        // the half-made backend saves nothing.
        backend->state_ = sim::SimStateFile::Open(settings.stateFile, backend->cameras_, error);
        if (!backend->state_) return nullptr;
    }
    return backend;
}

std::unique_ptr<SimBackend> SimBackend::FromEnvironment(std::string* error) {
    const char* env = std::getenv("CAMFLASH_SIM");
    return FromText(env ? env : "", error);
}

Status SimBackend::Enumerate(std::vector<DeviceEntry>& out) {
    out.clear();
    for (size_t i = 0; i < cameras_.size(); ++i) {
        if (!cameras_[i]->present()) continue;
        const std::string node = NodeName(i);
        const auto& config = cameras_[i]->config();
        out.push_back(DeviceEntry{DeviceIdentity{node, node, PortName(i), config.serial,
                                                 config.vendorId, config.productId},
                                  cameras_[i]->listedName()});
    }
    return kStatusOk;
}

Status SimBackend::Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) {
    for (size_t i = 0; i < cameras_.size(); ++i) {
        // Only the key decides; the node, port and serial in `id` are not compared.
        if (id.key != NodeName(i)) continue;
        const auto generation = cameras_[i]->OpenGeneration();
        if (!generation) return kStatusDeviceNotConnected;
        out = std::make_unique<SimChannel>(cameras_[i], *generation);
        return kStatusOk;
    }
    return kStatusDeviceNotConnected;
}

std::unique_ptr<HotplugMonitor> SimBackend::CreateHotplugMonitor() {
    return std::make_unique<sim::SimHotplugMonitor>(hub_);
}

}  // namespace camflash
