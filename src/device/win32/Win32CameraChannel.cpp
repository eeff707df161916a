#include "device/win32/Win32CameraChannel.h"

#include <cwctype>

#include "device/win32/KsNodeRequest.h"
#include "platform/win32/WideText.h"

namespace camflash::win32 {

Win32CameraChannel::Win32CameraChannel(std::unique_ptr<CaptureGraph> graph,
                                       ComRef<IKsControl> control, std::string devicePath,
                                       std::vector<ExtensionUnit> units,
                                       std::shared_ptr<CameraUseRecord> useRecord)
    : graph_(std::move(graph)),
      control_(std::move(control)),
      devicePath_(std::move(devicePath)),
      units_(std::move(units)),
      useRecord_(std::move(useRecord)) {}

Status Win32CameraChannel::InUse() {
    if (!useRecord_ || !graph_) return kStatusNoDevice;
    if (!useRecord_->AnyProgramUsingACamera()) return 0;
    return FAILED(graph_->TryRun()) ? 1 : 0;
}

// The control is released before the graph it came from is closed. The lock goes first, and since
// a mutex can be released only by its owning thread, a channel still holding it must be destroyed
// on that thread.
Win32CameraChannel::~Win32CameraChannel() {
    UnlockWrites();
    control_.reset();
    if (graph_) graph_->Close();
}

Status Win32CameraChannel::Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                                   uint8_t* data, uint32_t length) {
    if (!control_) return kStatusNoDevice;
    ExtensionUnit addressed = unit;
    for (const ExtensionUnit& found : units_)
        if (found.guid == unit.guid) addressed.node = found.node;
    // The 32 bytes are 24 of KSPROPERTY followed by the node id and a reserved field; the size
    // passed along shows that the node part is present.
    std::array<uint8_t, 32> request = KsNodeRequest(addressed, selector, direction);
    ULONG returned = 0;
    const HRESULT hr =
        control_->KsProperty(reinterpret_cast<PKSPROPERTY>(request.data()),
                             static_cast<ULONG>(request.size()), data, length, &returned);
    return static_cast<Status>(hr);
}

int Win32CameraChannel::UnitAddress(const ExtensionUnit& unit) {
    for (const ExtensionUnit& found : units_)
        if (found.guid == unit.guid) return static_cast<int>(found.node);
    return -1;
}

uint32_t Win32CameraChannel::ControlSize(const ExtensionUnit& unit, uint32_t selector) {
    if (!control_) return 0;
    ExtensionUnit addressed = unit;
    addressed.node = static_cast<uint32_t>(UnitAddress(unit));
    std::array<uint8_t, 32> request = KsNodeRequest(addressed, selector, kGet);
    ULONG returned = 0;
    const HRESULT hr =
        control_->KsProperty(reinterpret_cast<PKSPROPERTY>(request.data()),
                             static_cast<ULONG>(request.size()), nullptr, 0, &returned);
    // With no buffer, ERROR_MORE_DATA is the expected answer and carries the length. Other
    // failures give 0, the same as a channel without a control.
    return hr == HRESULT_FROM_WIN32(ERROR_MORE_DATA) || SUCCEEDED(hr) ? returned : 0;
}

std::wstring Win32CameraChannel::LockName(const std::string& devicePath) {
    // The backslash after Local names the session's namespace and is the only one allowed, so
    // \\?\USB#A is appended as ##?#usb#a.
    std::wstring name = L"Local\\CamFlashAgent-write-";
    for (wchar_t c : WideFromUtf8(devicePath)) name += c == L'\\' ? L'#' : std::towlower(c);
    return name;
}

Status Win32CameraChannel::LockWrites() {
    if (lock_) return kStatusOk;
    // Ownership is not requested here, as that flag is ignored when the mutex already exists; the
    // wait below, with a timeout of 0, takes it or reports busy at once.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, LockName(devicePath_).c_str());
    if (!mutex) return static_cast<Status>(HRESULT_FROM_WIN32(::GetLastError()));
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        lock_ = mutex;
        return kStatusOk;
    }
    ::CloseHandle(mutex);
    return kStatusBusy;
}

void Win32CameraChannel::UnlockWrites() {
    // Releasing must come before closing, since closing a handle does not give up ownership.
    // Clearing lock_ makes a second call, such as the destructor's, do nothing.
    if (!lock_) return;
    ::ReleaseMutex(lock_);
    ::CloseHandle(lock_);
    lock_ = nullptr;
}

}  // namespace camflash::win32
