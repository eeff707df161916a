#include "device/win32/UsbLocation.h"

#include <cwctype>
#include <vector>

#include "device/UsbId.h"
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
    // The search starts at 4, just past "USB\", so the slice up to the next backslash is the
    // hardware part alone.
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

bool ParseUsbHardwareId(const std::wstring& instanceIdOrPath, UsbHardwareId& out) {
    std::wstring rest = UpperCase(instanceIdOrPath);
    if (rest.rfind(L"\\\\?\\", 0) == 0 || rest.rfind(L"\\\\.\\", 0) == 0) rest.erase(0, 4);
    // The enumerator, then the hardware part up to the next separator of the same kind.
    if (rest.size() < 4 || rest.compare(0, 3, L"USB") != 0 || (rest[3] != L'\\' && rest[3] != L'#'))
        return false;
    const size_t end = rest.find(rest[3], 4);
    const std::wstring hardware = rest.substr(4, end == std::wstring::npos ? end : end - 4);
    // VID_XXXX&PID_YYYY, then &MI_NN for a function of a composite device.
    const bool function = hardware.size() == 23;
    if ((hardware.size() != 17 && !function) || hardware.compare(0, 4, L"VID_") != 0 ||
        hardware.compare(8, 5, L"&PID_") != 0 ||
        (function && hardware.compare(17, 4, L"&MI_") != 0))
        return false;
    UsbHardwareId id;
    uint16_t number = 0;
    if (!ParseUsbIdHex(Utf8FromWide(hardware.substr(4, 4)), id.vendorId) ||
        !ParseUsbIdHex(Utf8FromWide(hardware.substr(13, 4)), id.productId) ||
        // the interface's two digits, padded to the four the reader takes
        (function && !ParseUsbIdHex(Utf8FromWide(L"00" + hardware.substr(21, 2)), number)))
        return false;
    if (function) id.interfaceNumber = number;
    out = id;
    return true;
}

std::wstring InstanceIdFromDevicePath(const std::wstring& path) {
    std::wstring rest = path;
    if (rest.rfind(L"\\\\?\\", 0) == 0 || rest.rfind(L"\\\\.\\", 0) == 0) rest.erase(0, 4);
    const size_t guid = rest.find(L"#{");
    if (guid == std::wstring::npos || guid == 0) return {};
    rest.erase(guid);
    // ENUMERATOR#HARDWARE#INSTANCE: the instance part itself may hold no '#'.
    size_t hashes = 0;
    // In usb#vid_2bdf&pid_0280&mi_00#7&2c&0&0000 two hashes become backslashes; any other count
    // means another layout and gives an empty id.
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
    // A function of a composite camera has the ids of the device it belongs to.
    UsbHardwareId hardware;
    if (ParseUsbHardwareId(WideFromUtf8(devicePath), hardware)) {
        out.vendorId = hardware.vendorId;
        out.productId = hardware.productId;
    }
    return out;
}

}  // namespace camflash::win32
