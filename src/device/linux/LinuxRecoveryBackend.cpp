#include "device/linux/LinuxRecoveryBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/linux/LinuxIoctl.h"
#include "device/linux/UdevHandles.h"
#include "device/linux/UsbPort.h"
#include "device/linux/UsbfsChannel.h"
#include "platform/UniqueFd.h"

namespace camflash {

Status LinuxRecoveryBackend::Enumerate(std::vector<RecoveryDevice>& out) {
    out.clear();
    UdevContext context(udev_new());
    if (!context) return StatusFromErrno(ENOMEM);
    UdevEnumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate) return StatusFromErrno(ENOMEM);
    if (udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0)
        return StatusFromErrno(EIO);
    const int scan = udev_enumerate_scan_devices(enumerate.get());
    if (scan < 0) return StatusFromErrno(-scan);
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevDevice device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
        if (!device) continue;
        uint16_t vendor = 0, product = 0;
        if (!UsbIds(device.get(), vendor, product) || vendor != kRecoveryVendorId ||
            product != kRecoveryProductId)
            continue;
        const char* node = udev_device_get_devnode(device.get());
        if (!node) continue;
        RecoveryDevice d;
        d.id = UsbPortId(device.get());
        d.serial = UsbSerial(device.get());
        d.node = node;
        d.bus = UsbNumberAttribute(device.get(), "busnum", 10, 0xFFFF);
        d.address = UsbNumberAttribute(device.get(), "devnum", 10, 0xFFFF);
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end(), [](const RecoveryDevice& a, const RecoveryDevice& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
    });
    return kStatusOk;
}

Status LinuxRecoveryBackend::Open(const RecoveryDevice& device,
                                  std::unique_ptr<RecoveryChannel>& out) {
    out.reset();
    UniqueFd fd(::open(device.node.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? kStatusDeviceNotConnected : StatusFromLinuxErrno(errno);
    // usbfs gives the device descriptor first when the node is read.
    uint8_t descriptor[18] = {};
    ssize_t n = -1;
    do {
        n = ::read(fd.get(), descriptor, sizeof descriptor);
    } while (n < 0 && errno == EINTR);
    // USB descriptor fields are little-endian, so bytes B4 04 at offset 8 read as 0x04B4.
    const auto le16 = [&](int at) { return descriptor[at] | (descriptor[at + 1] << 8); };
    if (n != static_cast<ssize_t>(sizeof descriptor) || le16(8) != kRecoveryVendorId ||
        le16(10) != kRecoveryProductId)
        return kStatusDeviceNotConnected;
    out = std::make_unique<UsbfsChannel>(std::move(fd));
    return kStatusOk;
}

}  // namespace camflash
