#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/RecoveryBackend.h"
#include "device/sim/SimCamera.h"

namespace camflash::sim {

// The simulated cameras that are in their ROM bootloader, listed by port (SimBackend::PortName,
// the id camera N has as a camera too) with the node "sim-usb:N", on bus 1 at address N + 1.
class SimRecoveryBackend : public RecoveryBackend {
  public:
    explicit SimRecoveryBackend(std::vector<std::shared_ptr<SimCamera>> cameras);

    Status Enumerate(std::vector<RecoveryDevice>& out) override;
    Status Open(const RecoveryDevice& device, std::unique_ptr<RecoveryChannel>& out) override;

    static std::string NodeName(size_t index) { return "sim-usb:" + std::to_string(index); }

  private:
    std::vector<std::shared_ptr<SimCamera>> cameras_;
};

}  // namespace camflash::sim
