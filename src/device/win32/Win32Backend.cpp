#include "device/win32/Win32Backend.h"

#include <cwctype>

#include "device/win32/CaptureGraph.h"
#include "device/win32/ExtensionUnitNode.h"
#include "device/win32/UsbLocation.h"
#include "device/win32/Win32CameraChannel.h"
#include "device/win32/Win32HotplugMonitor.h"
#include "platform/win32/WideText.h"

namespace camflash::win32 {
namespace {

std::string ReadText(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value;
    ::VariantInit(&value);
    std::string text;
    // Only a string value is taken; a missing or differently typed property gives empty text. The
    // text is copied out before VariantClear frees the BSTR.
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        text = Utf8FromWide(value.bstrVal);
    ::VariantClear(&value);
    return text;
}

bool SamePath(const std::string& a, const std::string& b) {
    const std::wstring wa = WideFromUtf8(a), wb = WideFromUtf8(b);
    // Equal lengths are a precondition of the loop below, which indexes both strings with one
    // counter.
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (std::towlower(wa[i]) != std::towlower(wb[i])) return false;
    return true;
}

}  // namespace

Win32Backend::Win32Backend() : Win32Backend(std::make_shared<SystemComFactory>()) {}

Win32Backend::Win32Backend(std::shared_ptr<ComFactory> factory, std::shared_ptr<DeviceTree> tree,
                           std::shared_ptr<CameraUseRecord> useRecord)
    : factory_(std::move(factory)),
      tree_(tree ? std::move(tree) : std::make_shared<SystemDeviceTree>()),
      useRecord_(useRecord ? std::move(useRecord) : SystemCameraUseRecord()) {
    // S_FALSE: already initialised on this thread, which still wants its own uninitialise.
    comInitialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

Win32Backend::~Win32Backend() {
    if (comInitialised_) ::CoUninitialize();
}

// Fills in name, key and node only; port and serial number stay unset for Enumerate to add, since
// Open has no use for them.
HRESULT Win32Backend::List(std::vector<Found>& out) {
    out.clear();
    ComRef<ICreateDevEnum> devices;
    HRESULT hr = factory_->CreateDeviceEnumerator(devices.put());
    if (FAILED(hr)) return hr;
    ComRef<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0);
    if (hr != S_OK || !monikers) return FAILED(hr) ? hr : S_OK;  // S_FALSE: an empty category
    for (;;) {
        ComRef<IMoniker> moniker;
        // Any result but S_OK ends the walk, and the devices gathered so far are still returned as
        // a success.
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) break;
        ComRef<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void**>(bag.put()))) ||
            !bag) {
            continue;
        }
        Found found;
        found.entry.name = ReadText(bag.get(), L"FriendlyName");
        found.entry.id.key = ReadText(bag.get(), L"DevicePath");
        found.entry.id.node = found.entry.id.key;
        if (found.entry.name.empty() || found.entry.id.key.empty()) continue;
        // The moniker goes along with the entry because Open binds the capture filter from it.
        found.moniker = std::move(moniker);
        out.push_back(std::move(found));
    }
    return S_OK;
}

Status Win32Backend::Enumerate(std::vector<DeviceEntry>& out) {
    out.clear();
    std::vector<Found> found;
    const HRESULT hr = List(found);
    if (FAILED(hr)) return static_cast<Status>(hr);
    for (auto& f : found) {
        UsbLocation location = LocateUsbDevice(*tree_, f.entry.id.key);
        f.entry.id.port = std::move(location.port);
        f.entry.id.serial = std::move(location.serial);
        f.entry.id.vendorId = location.vendorId;
        f.entry.id.productId = location.productId;
        out.push_back(std::move(f.entry));
    }
    return kStatusOk;
}

Status Win32Backend::Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) {
    out.reset();
    std::vector<Found> found;
    const HRESULT listed = List(found);
    if (FAILED(listed)) return static_cast<Status>(listed);
    for (const Found& f : found) {
        if (!SamePath(f.entry.id.key, id.key)) continue;
        auto graph = std::make_unique<CaptureGraph>(*factory_);
        const HRESULT hr = graph->Open(f.moniker.get());
        // Without IKsControl no request could reach the camera: a failed open, too.
        if (FAILED(hr)) return static_cast<Status>(hr);
        ComRef<IKsControl> control(graph->control());
        control->AddRef();
        std::vector<ExtensionUnit> units;
        for (ExtensionUnit unit : {kMainUnit, kNamingUnit}) {
            unit.node = ExtensionUnitNode(graph->filter(), control.get(), unit);
            units.push_back(unit);
        }
        out = std::make_unique<Win32CameraChannel>(std::move(graph), std::move(control),
                                                   f.entry.id.key, std::move(units), useRecord_);
        return kStatusOk;
    }
    return kStatusDeviceNotConnected;
}

std::unique_ptr<HotplugMonitor> Win32Backend::CreateHotplugMonitor() {
    auto monitor = std::make_unique<Win32HotplugMonitor>();
    // Only a missing window counts as failure here; a monitor whose notification registration was
    // refused is still returned, and registered() tells the difference.
    if (!monitor->window()) return nullptr;
    return monitor;
}

}  // namespace camflash::win32
