#include "device/win32/Win32RecoveryBackend.h"

#include <algorithm>
#include <tuple>

#include "device/win32/UsbLocation.h"
#include "device/win32/WinUsbChannel.h"
#include "platform/win32/WideText.h"

namespace camflash::win32 {

namespace {

// The bootloader's device itself; a function of it (L"...&MI_00") is not what WinUSB opens.
bool IsRecoveryInstance(const std::wstring& instanceId) {
    UsbHardwareId id;
    return ParseUsbHardwareId(instanceId, id) && id.vendorId == kRecoveryVendorId &&
           id.productId == kRecoveryProductId && id.interfaceNumber < 0;
}

constexpr const char* kHowToBind =
    "bind WinUSB to it as the README's \"Bringing back a camera that does not start\" says";

}  // namespace

Win32RecoveryBackend::Win32RecoveryBackend()
    : Win32RecoveryBackend(std::make_shared<SetupApiDeviceList>(),
                           std::make_shared<SystemWinUsbApi>()) {}

Win32RecoveryBackend::Win32RecoveryBackend(std::shared_ptr<UsbDeviceList> devices,
                                           std::shared_ptr<WinUsbApi> usb)
    : devices_(std::move(devices)), usb_(std::move(usb)) {}

Status Win32RecoveryBackend::Enumerate(std::vector<RecoveryDevice>& out) {
    out.clear();
    std::vector<UsbDeviceList::Device> present;
    if (const unsigned long error = devices_->List(present); error != 0)
        return WinUsbChannel::StatusFromError(error);
    for (const UsbDeviceList::Device& d : present) {
        if (!IsRecoveryInstance(d.instanceId)) continue;
        RecoveryDevice device;
        device.id = UsbPortId(d.locationPath, d.instanceId);
        device.serial = UsbSerial(d.instanceId);
        device.bus = d.bus;
        device.address = d.address;
        device.node = Utf8FromWide(d.instanceId);
        if (UpperCase(d.service) != L"WINUSB") {
            device.problem =
                d.service.empty()
                    ? std::string("no driver is bound to it; ") + kHowToBind
                    : "its driver is " + Utf8FromWide(d.service) + ", not WinUSB; " + kHowToBind;
        } else if (const std::wstring path = devices_->InterfacePath(d.instanceId); path.empty()) {
            device.problem =
                "WinUSB is bound but the device offers no USB device interface to "
                "open; unplug it and plug it in again";
        } else {
            device.node = Utf8FromWide(path);
        }
        out.push_back(std::move(device));
    }
    std::sort(out.begin(), out.end(), [](const RecoveryDevice& a, const RecoveryDevice& b) {
        return std::tie(a.bus, a.address, a.id) < std::tie(b.bus, b.address, b.id);
    });
    return kStatusOk;
}

Status Win32RecoveryBackend::Open(const RecoveryDevice& device,
                                  std::unique_ptr<RecoveryChannel>& out) {
    out.reset();
    // Only the interface path of a device in recovery is opened: the vendor request 0xA0 means
    // something else to other devices.
    const std::wstring path = WideFromUtf8(device.node);
    if (!IsRecoveryInstance(InstanceIdFromDevicePath(path))) return kStatusDeviceNotConnected;
    WinUsbApi::Handle handle = nullptr;
    if (const unsigned long error = usb_->Open(path, handle); error != 0)
        return WinUsbChannel::StatusFromError(error);
    out = std::make_unique<WinUsbChannel>(usb_, handle);
    return kStatusOk;
}

}  // namespace camflash::win32
