/*
 * Collects arrivals and removals of capture devices in a queue. The system sends each notification
 * to a hidden window, whose procedure finds its monitor through a pointer stored at creation and
 * appends an event. Nothing arrives unless the owning thread handles messages, so waiting and
 * reading both pump first; waiting only looks at the queue, and reading empties it.
 */
#include "device/win32/Win32HotplugMonitor.h"

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <ks.h>
// clang-format on

#include <chrono>

#include "platform/win32/WideText.h"

namespace camflash::win32 {
namespace {

// {65E8773D-8F56-11D0-A3B9-00A0C9223196}
constexpr GUID kCaptureCategory = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

constexpr wchar_t kWindowClass[] = L"CamFlashAgentHotplugMonitor";

bool RegisterWindowClass(WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    // The class belongs to the whole process and is not unregistered, so a second monitor finds it
    // already there and can use it.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Each step needs the one before it, and a failure leaves the remaining handles null, which the
// destructor and Pump check for.
Win32HotplugMonitor::Win32HotplugMonitor() {
    if (!RegisterWindowClass(&WindowProc)) return;
    // The last argument comes back in WM_NCCREATE, where WindowProc stores it. A message-only
    // window gets no broadcasts, hence the explicit registration below.
    window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    if (!window_) return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kCaptureCategory;
    notification_ = ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

Win32HotplugMonitor::~Win32HotplugMonitor() {
    // The registration targets the window, so it ends before the window does. DestroyWindow works
    // only on the thread that created the window.
    if (notification_) ::UnregisterDeviceNotification(notification_);
    if (window_) ::DestroyWindow(window_);
}

LRESULT CALLBACK Win32HotplugMonitor::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    // Messages sent before this one find no stored pointer, which is why self is tested below. It
    // still goes on to DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_DEVICECHANGE) {
        auto* self =
            reinterpret_cast<Win32HotplugMonitor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->OnDeviceChange(wParam, lParam);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void Win32HotplugMonitor::OnDeviceChange(WPARAM what, LPARAM data) {
    if (what != DBT_DEVICEARRIVAL && what != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The common header must be checked first: only this device type has the class guid and name
    // that the cast below exposes.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    if (!IsEqualGUID(device->dbcc_classguid, kCaptureCategory)) return;
    HotplugEvent event;
    event.kind =
        what == DBT_DEVICEARRIVAL ? HotplugEvent::Kind::Added : HotplugEvent::Kind::Removed;
    // The name lives in the system's buffer only while the message is handled, so the event keeps
    // a converted copy.
    event.node = Utf8FromWide(device->dbcc_name);
    pending_.push_back(std::move(event));
}

void Win32HotplugMonitor::Pump() {
    MSG msg;
    // A null window would make PeekMessageW take messages of the thread's other windows as well,
    // so the loop does not run without one. Sent messages are dispatched inside PeekMessageW
    // itself.
    while (window_ && ::PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

bool Win32HotplugMonitor::Wait(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so wake-ups for unrelated messages do not prolong the wait:
    // woken after 200 of 500 ms, it waits at most 300 more. Zero or a negative time still pumps
    // once before giving up.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        Pump();
        if (!pending_.empty()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // Sent messages (WM_DEVICECHANGE is sent, not posted) are delivered during the wait.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

std::vector<HotplugEvent> Win32HotplugMonitor::ReadEvents() {
    // Pumping here lets a caller poll without Wait. Events come out oldest first, and each is
    // handed over once.
    Pump();
    std::vector<HotplugEvent> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

}  // namespace camflash::win32
