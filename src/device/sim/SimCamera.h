#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ExtensionUnit.h"
#include "Status.h"

namespace camflash::sim {

// One request as the simulated camera saw it.
struct SimRequest {
    uint32_t node;       // 2 main unit, 3 naming unit
    uint32_t selector;
    uint32_t direction;  // kGet / kSet
    uint32_t length;
    std::vector<uint8_t> bytes;  // SET: what was sent; GET: what was answered
    Status result;
};

struct SimCameraConfig {
    std::string name = "Simulated Conference Camera";
    uint8_t usbVersion[3] = {2, 0, 15};
};

// Firmware model of one camera. Thread-safe: requests may come from any thread.
class SimCamera {
public:
    explicit SimCamera(SimCameraConfig config = {});

    // Handles one extension-unit request as the camera's firmware would.
    Status Handle(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                  uint32_t length);

    const SimCameraConfig& config() const { return config_; }
    std::vector<SimRequest> log() const;
    std::string uvcName() const;
    std::string uacName() const;

private:
    SimCameraConfig config_;
    mutable std::mutex mutex_;
    std::vector<SimRequest> log_;
    std::vector<uint8_t> uvcName_;
    std::vector<uint8_t> uacName_;
};

}  // namespace camflash::sim
