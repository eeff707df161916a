#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DeviceBackend.h"
#include "SimCamera.h"

namespace camflash {

// Backend that lists and opens in-process simulated cameras.
class SimBackend : public DeviceBackend {
public:
    explicit SimBackend(size_t cameras = 1);

    // Configured from the environment ($CAMFLASH_SIM); nullptr with a reason on a bad setting.
    static std::unique_ptr<SimBackend> FromEnvironment(std::string* error);

    const char* Name() const override { return "sim"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override;
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override;
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override;

    sim::SimCamera& camera(size_t index) { return *cameras_.at(index); }
    size_t cameraCount() const { return cameras_.size(); }

private:
    std::vector<std::shared_ptr<sim::SimCamera>> cameras_;
};

}  // namespace camflash
