// windows.h first: WinUSB's headers build on its types.
// clang-format off
#include <windows.h>
#include <winusb.h>
// clang-format on

#include "device/win32/WinUsbApi.h"

namespace camflash::win32 {

namespace {

// WinUSB works on a handle of the device file; both are closed together.
struct OpenDevice {
    HANDLE file = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE usb = nullptr;
};

}  // namespace

unsigned long SystemWinUsbApi::Open(const std::wstring& interfacePath, Handle& out) {
    out = nullptr;
    // WinUSB wants the file opened for overlapped I/O, even for synchronous transfers.
    HANDLE file = ::CreateFileW(interfacePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (!::WinUsb_Initialize(file, &usb)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return error ? error : ERROR_GEN_FAILURE;
    }
    out = new OpenDevice{file, usb};
    return ERROR_SUCCESS;
}

unsigned long SystemWinUsbApi::ControlTransfer(Handle device, const UsbSetup& setup, uint8_t* data,
                                               uint32_t timeoutMs, uint32_t& moved) {
    moved = 0;
    auto* open = static_cast<OpenDevice*>(device);
    if (!open) return ERROR_INVALID_HANDLE;
    // Pipe 0 is the default control pipe; its timeout is a policy of the handle.
    ULONG timeout = timeoutMs;
    ::WinUsb_SetPipePolicy(open->usb, 0, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
    WINUSB_SETUP_PACKET packet{};
    packet.RequestType = setup.requestType;
    packet.Request = setup.request;
    packet.Value = setup.value;
    packet.Index = setup.index;
    packet.Length = setup.length;
    ULONG transferred = 0;
    if (!::WinUsb_ControlTransfer(open->usb, packet, data, setup.length, &transferred, nullptr)) {
        const DWORD error = ::GetLastError();
        return error ? error : ERROR_GEN_FAILURE;
    }
    moved = transferred;
    return ERROR_SUCCESS;
}

void SystemWinUsbApi::Close(Handle device) {
    auto* open = static_cast<OpenDevice*>(device);
    if (!open) return;
    ::WinUsb_Free(open->usb);
    ::CloseHandle(open->file);
    delete open;
}

}  // namespace camflash::win32
