#include "device/win32/UsbLocation.h"

#include <cwctype>
#include <vector>

#include "platform/win32/WideText.h"

namespace camflash::win32 {

std::wstring UpperCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring LowerCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

namespace {

// A USB device itself, not one of its interfaces ("USB\VID_x&PID_y\...", no "&MI_").
bool IsUsbDevice(const std::wstring& instanceId) {
    const std::wstring id = UpperCase(instanceId);
    if (id.rfind(L"USB\\", 0) != 0) return false;
    const size_t second = id.find(L'\\', 4);
    if (second == std::wstring::npos) return false;
    return id.substr(4, second - 4).find(L"&MI_") == std::wstring::npos;
}

}  // namespace

std::string UsbPortId(const std::wstring& locationPath, const std::wstring& instanceId) {
    return Utf8FromWide(locationPath.empty() ? LowerCase(instanceId) : locationPath);
}

std::string UsbSerial(const std::wstring& instanceId) {
    const size_t slash = instanceId.rfind(L'\\');
    const std::wstring last = slash == std::wstring::npos ? L"" : instanceId.substr(slash + 1);
    if (last.empty() || last.find(L'&') != std::wstring::npos) return {};
    return Utf8FromWide(last);
}

std::wstring InstanceIdFromDevicePath(const std::wstring& path) {
    std::wstring rest = path;
    if (rest.rfind(L"\\\\?\\", 0) == 0 || rest.rfind(L"\\\\.\\", 0) == 0) rest.erase(0, 4);
    const size_t guid = rest.find(L"#{");
    if (guid == std::wstring::npos || guid == 0) return {};
    rest.erase(guid);
    // ENUMERATOR#HARDWARE#INSTANCE: the instance part itself may hold no '#'.
    size_t hashes = 0;
    for (wchar_t& c : rest) {
        if (c == L'#') {
            c = L'\\';
            ++hashes;
        }
    }
    if (hashes != 2) return {};
    return UpperCase(rest);
}

UsbLocation LocateUsbDevice(DeviceTree& tree, const std::string& devicePath) {
    UsbLocation out;
    const std::wstring instance = InstanceIdFromDevicePath(WideFromUtf8(devicePath));
    std::wstring location;
    std::vector<DeviceTree::Node> chain;
    if (!instance.empty() && tree.Ancestors(instance, chain)) {
        for (const DeviceTree::Node& node : chain) {
            if (!IsUsbDevice(node.instanceId)) continue;
            location = node.locationPath;
            out.serial = UsbSerial(node.instanceId);
            break;
        }
    }
    // Without a location the interface's instance id (or the whole path) stands in.
    out.port = UsbPortId(location, instance.empty() ? WideFromUtf8(devicePath) : instance);
    return out;
}

}  // namespace camflash::win32
