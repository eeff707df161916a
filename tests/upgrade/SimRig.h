#pragma once

// The engine tests' camera: a CaptureVideo opened on one simulated camera, plus shorthands for
// the faults the tests inject.
#include <cstdint>
#include <optional>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"

namespace camflash::test {

// Fails requests `from` .. `from + count - 1` among the main unit's requests on `selector`,
// counted from 0 over both directions (a GET after three SETs on the same selector is number
// 3); count < 0 fails every one from `from` on. A failed request never reaches the firmware.
struct Refusal {
    uint32_t selector;
    uint64_t from;
    int count;
    Status code = kStatusInvalidParameter;
};

// The faults for `refusals`, and for a camera that is gone for good from request `goneFrom` on
// (counting every request).
inline std::vector<sim::SimFault> Faults(const std::vector<Refusal>& refusals,
                                         std::optional<uint64_t> goneFrom = std::nullopt) {
    constexpr uint32_t kMainNode = 2;
    std::vector<sim::SimFault> faults;
    if (goneFrom)
        faults.push_back(sim::SimFault{0, std::nullopt, sim::SimFault::Scope::From, *goneFrom,
                                       kStatusDeviceNotConnected, true});
    for (const Refusal& r : refusals) {
        if (r.count < 0) {
            faults.push_back(
                sim::SimFault{kMainNode, r.selector, sim::SimFault::Scope::From, r.from, r.code});
            continue;
        }
        for (int k = 0; k < r.count; ++k)
            faults.push_back(sim::SimFault{kMainNode, r.selector, sim::SimFault::Scope::Only,
                                           r.from + static_cast<uint64_t>(k), r.code});
    }
    return faults;
}

// A configuration whose only change is the status bytes answered after an upload finished.
inline sim::SimCameraConfig Polling(std::vector<uint8_t> statuses) {
    sim::SimCameraConfig config;
    config.pollSequence = std::move(statuses);
    return config;
}

// One simulated camera on a manual clock (a restart after a finished upload lasts until the
// test moves time on), opened by a CaptureVideo.
struct SimRig {
    SimBackend backend;
    CaptureVideo video{backend};
    sim::SimCamera& camera = backend.camera(0);

    explicit SimRig(const sim::SimCameraConfig& config = {})
        : backend(1, config, sim::SimClock::Manual()) {
        std::vector<DeviceEntry> devices;
        backend.Enumerate(devices);
        if (!devices.empty()) video.OpenDevice(&devices[0].id);
    }
};

}  // namespace camflash::test
