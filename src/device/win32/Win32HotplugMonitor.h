#pragma once

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <deque>
#include <vector>

#include "device/HotplugMonitor.h"

namespace camflash::win32 {

// Arrivals and removals of capture devices (KSCATEGORY_CAPTURE interfaces), received as
// WM_DEVICECHANGE by a message-only window of its own. The window belongs to the thread that
// creates the monitor: Wait and ReadEvents pump that thread's messages, so they are called on
// it. There is no descriptor to watch (NativeHandle is -1); a window program's own message
// loop delivers the messages and ReadEvents picks the events up.
class Win32HotplugMonitor : public HotplugMonitor {
  public:
    Win32HotplugMonitor();
    ~Win32HotplugMonitor() override;
    Win32HotplugMonitor(const Win32HotplugMonitor&) = delete;
    Win32HotplugMonitor& operator=(const Win32HotplugMonitor&) = delete;

    bool Wait(int milliseconds) override;
    int NativeHandle() const override { return -1; }
    std::vector<HotplugEvent> ReadEvents() override;

    // The window the notifications go to (null when it could not be made).
    HWND window() const { return window_; }
    // Whether the system accepted the notification registration.
    bool registered() const { return notification_ != nullptr; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDeviceChange(WPARAM what, LPARAM data);
    void Pump();

    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    std::deque<HotplugEvent> pending_;
};

}  // namespace camflash::win32
