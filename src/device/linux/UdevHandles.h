/*
 * Ties libudev's reference-counted objects to unique_ptr, so each handle drops its one reference
 * when it goes out of scope; overloads on the pointer type let one deleter pick the matching unref
 * call.
 */
#pragma once

#include <libudev.h>

#include <memory>

namespace camflash {

// Owning handles for libudev objects.
struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref>;

}  // namespace camflash
