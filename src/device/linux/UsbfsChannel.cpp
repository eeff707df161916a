#include "device/linux/UsbfsChannel.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "device/linux/LinuxIoctl.h"

namespace camflash {

Status UsbfsChannel::Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) {
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = setup.requestType;
    transfer.bRequest = setup.request;
    transfer.wValue = setup.value;
    transfer.wIndex = setup.index;
    transfer.wLength = setup.length;
    transfer.timeout = timeoutMs;
    transfer.data = data;
    int moved = 0;
    const int err = LinuxIoctl(fd_.get(), USBDEVFS_CONTROL, &transfer, &moved);
    // Only a device that has left is gone; a stall (EPIPE), a timeout or a protocol error is a
    // refusal of this one request, which the loader may try once more.
    if (err == ENODEV || err == ESHUTDOWN) return kStatusDeviceNotConnected;
    if (err != 0) return StatusFromErrno(err);
    return static_cast<Status>(moved);
}

}  // namespace camflash
