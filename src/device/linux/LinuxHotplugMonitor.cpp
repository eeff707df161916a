#include "device/linux/LinuxHotplugMonitor.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace camflash {

LinuxHotplugMonitor::LinuxHotplugMonitor(UdevContext context, UdevMonitor monitor)
    : context_(std::move(context)), monitor_(std::move(monitor)) {}

std::unique_ptr<LinuxHotplugMonitor> LinuxHotplugMonitor::Create() {
    UdevContext context(udev_new());
    if (!context) return nullptr;
    // "udev" events come after udevd has created the node and set its permissions, so a
    // refill triggered by them can open the device.
    UdevMonitor monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) return nullptr;
    // USB devices too, for cameras that arrive in (or leave) their ROM bootloader; the others
    // are dropped in ReadEvents.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "video4linux", nullptr) <
            0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return nullptr;
    return std::unique_ptr<LinuxHotplugMonitor>(
        new LinuxHotplugMonitor(std::move(context), std::move(monitor)));
}

int LinuxHotplugMonitor::NativeHandle() const {
    return udev_monitor_get_fd(monitor_.get());
}

bool LinuxHotplugMonitor::Wait(int milliseconds) {
    pollfd p{NativeHandle(), POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return n > 0 && (p.revents & POLLIN) != 0;
}

std::vector<HotplugEvent> LinuxHotplugMonitor::ReadEvents() {
    std::vector<HotplugEvent> events;
    // The monitor's socket is non-blocking: receive returns nullptr once it is drained.
    while (UdevDevice device{udev_monitor_receive_device(monitor_.get())}) {
        const char* action = udev_device_get_action(device.get());
        if (!action) continue;
        const char* subsystem = udev_device_get_subsystem(device.get());
        if (subsystem && std::strcmp(subsystem, "usb") == 0) {
            // PRODUCT is "vendor/product/release" in hex without leading zeros, also on removal.
            const char* product = udev_device_get_property_value(device.get(), "PRODUCT");
            if (!product || std::strncmp(product, "4b4/f3/", 7) != 0) continue;
        }
        HotplugEvent event{HotplugEvent::Kind::Added, {}};
        if (std::strcmp(action, "add") == 0) {
            event.kind = HotplugEvent::Kind::Added;
        } else if (std::strcmp(action, "remove") == 0) {
            event.kind = HotplugEvent::Kind::Removed;
        } else {
            continue;
        }
        const char* node = udev_device_get_devnode(device.get());
        event.node = node ? node : udev_device_get_syspath(device.get());
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace camflash
