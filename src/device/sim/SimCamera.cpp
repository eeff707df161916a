#include "SimCamera.h"

#include <algorithm>
#include <cstring>

namespace camflash::sim {

SimCamera::SimCamera(SimCameraConfig config) : config_(std::move(config)) {
    const char uvc[] = "Simulated Conference Camera";
    const char uac[] = "Simulated Conference Microphone";
    uvcName_.assign(uvc, uvc + sizeof uvc - 1);
    uacName_.assign(uac, uac + sizeof uac - 1);
}

Status SimCamera::Handle(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                         uint8_t* data, uint32_t length) {
    std::lock_guard lock(mutex_);
    Status result = kStatusInvalidParameter;
    if (unit.node == kMainUnit.node && selector == 4 && direction == kGet) {
        uint8_t answer[2056] = {};
        std::memcpy(answer + 9, config_.usbVersion, 3);
        std::memcpy(data, answer, std::min<uint32_t>(length, sizeof answer));
        result = 0;
    } else if (unit.node == kNamingUnit.node && (selector == 1 || selector == 2)) {
        auto& name = selector == 1 ? uvcName_ : uacName_;
        if (direction == kGet) {
            std::memset(data, 0, length);
            std::memcpy(data, name.data(), std::min<size_t>(length, name.size()));
        } else {
            name.assign(data, data + length);
            name.erase(std::find(name.begin(), name.end(), 0), name.end());
        }
        result = 0;
    }
    log_.push_back(SimRequest{unit.node, selector, direction, length,
                              std::vector<uint8_t>(data, data + length), result});
    return result;
}

std::vector<SimRequest> SimCamera::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::string SimCamera::uvcName() const {
    std::lock_guard lock(mutex_);
    return std::string(uvcName_.begin(), uvcName_.end());
}

std::string SimCamera::uacName() const {
    std::lock_guard lock(mutex_);
    return std::string(uacName_.begin(), uacName_.end());
}

}  // namespace camflash::sim
