#pragma once

#include <string>
#include <vector>

namespace camflash::win32 {

// The system's tree of device instances, as far as the backend needs it to tell where a camera
// is plugged in. The system one asks the configuration manager; tests hand out a fake tree.
class DeviceTree {
  public:
    struct Node {
        std::wstring instanceId;    // e.g. L"USB\\VID_2BDF&PID_0280\\5&1A2B3C4D&0&3"
        std::wstring locationPath;  // first of its location paths; empty when it has none
    };
    virtual ~DeviceTree() = default;
    // The device instance `instanceId` and its parents up to the root, nearest first; false
    // when the instance is not present.
    virtual bool Ancestors(const std::wstring& instanceId, std::vector<Node>& out) = 0;
};

class SystemDeviceTree : public DeviceTree {
  public:
    bool Ancestors(const std::wstring& instanceId, std::vector<Node>& out) override;
};

}  // namespace camflash::win32
