// windows.h first: SetupAPI's headers build on its types. initguid.h makes usbiodef.h define
// the USB device interface class here instead of only declaring it.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbiodef.h>
// clang-format on

#include <vector>

#include "device/win32/UsbDeviceList.h"

namespace camflash::win32 {

namespace {

// RAII for a device information set.
class InfoSet {
  public:
    explicit InfoSet(HDEVINFO set) : set_(set) {}
    ~InfoSet() {
        if (ok()) ::SetupDiDestroyDeviceInfoList(set_);
    }
    // A copy would destroy the same set twice.
    InfoSet(const InfoSet&) = delete;
    InfoSet& operator=(const InfoSet&) = delete;
    // SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, so a null check would miss it.
    bool ok() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

  private:
    HDEVINFO set_;
};

// Asks twice: the first call has no buffer and only reports the length in characters, the second
// fills the text. Empty when either gives nothing.
std::wstring InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    DWORD needed = 0;
    ::SetupDiGetDeviceInstanceIdW(set, &info, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::wstring id(needed, L'\0');
    if (!::SetupDiGetDeviceInstanceIdW(set, &info, id.data(), needed, nullptr)) return {};
    // `needed` counts the terminator, so a four-character id arrives as 5 and is cut back to 4
    // here.
    id.resize(wcsnlen(id.c_str(), id.size()));
    return id;
}

// A text property (REG_SZ) or the first entry of a list of texts (REG_MULTI_SZ).
std::wstring TextProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    // Unlike the instance id call, this one reports its size in bytes.
    DWORD type = 0, bytes = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, nullptr, 0, &bytes);
    if (bytes == 0) return {};
    // Registry text may lack its terminator. The two extra zeroed characters supply one: for 10
    // bytes the buffer has 7 characters, of which the call may write only the first 5.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 2, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(
            set, &info, property, &type, reinterpret_cast<BYTE*>(text.data()), bytes, nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    return std::wstring(text.data());  // up to the first terminator
}

// Gives 0 for a property that is missing, not a DWORD or above 65535, so callers cannot tell these
// from a real 0.
int NumberProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    DWORD type = 0, value = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(
            set, &info, property, &type, reinterpret_cast<BYTE*>(&value), sizeof value, nullptr) ||
        type != REG_DWORD || value > 0xFFFF)
        return 0;
    return static_cast<int>(value);
}

}  // namespace

unsigned long SetupApiDeviceList::List(std::vector<Device>& out) {
    out.clear();
    // Takes the devices of the USB enumerator in all setup classes, but only those now present.
    InfoSet set(::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!set.ok()) return ::GetLastError();
    SP_DEVINFO_DATA info{};
    // SetupAPI checks cbSize to tell the structure's version and fails the call if it is not set.
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set.get(), i, &info); ++i) {
        Device device;
        device.instanceId = InstanceIdOf(set.get(), info);
        // A device without an instance id is left out and the listing goes on; one that lacks only
        // other properties is kept, with those empty or 0.
        if (device.instanceId.empty()) continue;
        device.service = TextProperty(set.get(), info, SPDRP_SERVICE);
        device.locationPath = TextProperty(set.get(), info, SPDRP_LOCATION_PATHS);
        device.bus = NumberProperty(set.get(), info, SPDRP_BUSNUMBER);
        device.address = NumberProperty(set.get(), info, SPDRP_ADDRESS);
        out.push_back(std::move(device));
    }
    // Read directly after the enumeration call that ended the loop, before another call can
    // overwrite the code. ERROR_NO_MORE_ITEMS is the normal end.
    const DWORD end = ::GetLastError();
    if (end != ERROR_NO_MORE_ITEMS && end != ERROR_SUCCESS) {
        // After a real error the caller gets no partial list.
        out.clear();
        return end;
    }
    return ERROR_SUCCESS;
}

// An empty result covers a device that is absent, one without this interface and a failed call
// alike.
std::wstring SetupApiDeviceList::InterfacePath(const std::wstring& instanceId) {
    InfoSet set(::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, instanceId.c_str(), nullptr,
                                       DIGCF_DEVICEINTERFACE | DIGCF_PRESENT));
    if (!set.ok()) return {};
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Index 0: only the device's first interface of this class is used.
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 0, &data))
        return {};
    DWORD bytes = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set.get(), &data, nullptr, 0, &bytes, nullptr);
    // The sizing call above is expected to fail; what counts is the size it leaves, which stays 0
    // if it reported none.
    if (bytes < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    // The extra zeroed character keeps DevicePath terminated.
    std::vector<unsigned char> buffer(bytes + sizeof(wchar_t), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // This is the size of the fixed structure, not of the buffer; SetupAPI rejects any other
    // value.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(set.get(), &data, detail, bytes, nullptr, nullptr))
        return {};
    return std::wstring(detail->DevicePath);
}

}  // namespace camflash::win32
