#include "device/linux/LinuxBackend.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/DeviceInfo.h"
#include "device/linux/LinuxCameraChannel.h"
#include "device/linux/LinuxHotplugMonitor.h"
#include "device/linux/LinuxIoctl.h"
#include "device/linux/UdevHandles.h"
#include "device/linux/UsbPort.h"
#include "device/linux/UvcDescriptors.h"
#include "platform/UniqueFd.h"

namespace camflash {

namespace {

// Larger than any real descriptor set (each configuration is at most 64 KiB, and cameras have
// one or two); the cap only keeps a strange sysfs file from growing without bound.
constexpr size_t kMaxDescriptorBytes = 1u << 20;

std::string KeyFor(const std::string& syspath, dev_t devnum) {
    return syspath + "|" + std::to_string(major(devnum)) + ":" + std::to_string(minor(devnum));
}

// Opens a node and checks that it does video capture. Returns the descriptor or a negative
// status; `card` receives the driver's card name.
Status OpenCaptureNode(const char* node, UniqueFd* fdOut, std::string* card) {
    UniqueFd fd(::open(node, O_RDWR | O_CLOEXEC));
    if (!fd) {
        // A node that vanished between listing and opening is a camera that has gone.
        return errno == ENOENT ? kStatusDeviceNotConnected : StatusFromLinuxErrno(errno);
    }
    v4l2_capability cap{};
    const int err = LinuxIoctl(fd.get(), VIDIOC_QUERYCAP, &cap);
    if (err != 0) {
        return StatusFromLinuxErrno(err);
    }
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
        return StatusFromDeviceError(DeviceError::NotACaptureDevice);
    }
    if (card) *card = DecodeDeviceText(cap.card, sizeof cap.card);
    *fdOut = std::move(fd);
    return kStatusOk;
}

// Whole contents of a binary sysfs attribute (udev's attribute reader stops at a zero byte).
std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return bytes;
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() >= kMaxDescriptorBytes) break;
    }
    return bytes;
}

bool IsAccessDenied(Status s) {
    const int err = ErrnoFromStatus(s);
    return err == EACCES || err == EPERM;
}

// What udev's own probe (run with full rights when the node appeared) says about a node we may
// not open: a capture node stays listed, so that opening it reports the permission problem
// with the node's name instead of the camera silently missing from the list.
bool UdevSaysCapture(udev_device* device, std::string* card) {
    const char* caps = udev_device_get_property_value(device, "ID_V4L_CAPABILITIES");
    if (!caps || !std::strstr(caps, ":capture:")) return false;
    const char* product = udev_device_get_property_value(device, "ID_V4L_PRODUCT");
    if (!product) product = udev_device_get_sysattr_value(device, "name");
    if (!product) return false;
    *card = DecodeDeviceText(reinterpret_cast<const uint8_t*>(product), std::strlen(product));
    return true;
}

// Where the camera is plugged in, its serial number and its vendor and product id, from its USB
// device; the node's own ID_PATH stands in when the USB device has none.
void DescribeUsbDevice(udev_device* node, DeviceIdentity& id) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
    id.port = UsbPortId(usb, udev_device_get_property_value(node, "ID_PATH"));
    id.serial = UsbSerial(usb);
    UsbIds(usb, id.vendorId, id.productId);
}

// The camera's whole name: V4L2's card keeps only 31 bytes of it, sysfs has the USB strings
// it was made of.
std::string ListedName(udev_device* node, const std::string& card) {
    const auto text = [](udev_device* d, const char* attribute) {
        const char* value = d ? udev_device_get_sysattr_value(d, attribute) : nullptr;
        return value ? DecodeDeviceText(reinterpret_cast<const uint8_t*>(value), std::strlen(value))
                     : std::string();
    };
    return WholeCardName(
        card,
        text(udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device"), "product"),
        text(udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_interface"),
             "interface"));
}

}  // namespace

Status LinuxBackend::Enumerate(std::vector<DeviceEntry>& out) {
    out.clear();
    UdevContext context(udev_new());
    if (!context) return StatusFromErrno(ENOMEM);
    UdevEnumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate) return StatusFromErrno(ENOMEM);
    if (udev_enumerate_add_match_subsystem(enumerate.get(), "video4linux") < 0) {
        return StatusFromErrno(EIO);
    }
    const int scan = udev_enumerate_scan_devices(enumerate.get());
    if (scan < 0) return StatusFromErrno(-scan);

    struct Found {
        dev_t devnum;
        DeviceEntry entry;
    };
    std::vector<Found> found;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
        const char* syspath = udev_list_entry_get_name(item);
        UdevDevice device(udev_device_new_from_syspath(context.get(), syspath));
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        const dev_t devnum = udev_device_get_devnum(device.get());
        if (!node || devnum == makedev(0, 0)) continue;
        UniqueFd fd;
        std::string card;
        const Status probe = OpenCaptureNode(node, &fd, &card);
        if (probe >= 0) {
            fd.reset();  // only probed
        } else if (!IsAccessDenied(probe) || !UdevSaysCapture(device.get(), &card)) {
            continue;  // not a capture node, or not one we can tell: left out
        }
        DeviceIdentity id{KeyFor(syspath, devnum), node};
        DescribeUsbDevice(device.get(), id);
        card = ListedName(device.get(), card);
        found.push_back({devnum, DeviceEntry{std::move(id), std::move(card)}});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (major(a.devnum) != major(b.devnum)) return major(a.devnum) < major(b.devnum);
        if (minor(a.devnum) != minor(b.devnum)) return minor(a.devnum) < minor(b.devnum);
        return a.entry.id.key < b.entry.id.key;
    });
    for (Found& f : found) out.push_back(std::move(f.entry));
    return kStatusOk;
}

Status LinuxBackend::Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) {
    out.reset();
    const size_t bar = id.key.rfind('|');
    if (bar == std::string::npos) {
        SetLastError(id.node + ": not a device of this backend");
        return kStatusNoDevice;
    }
    const std::string syspath = id.key.substr(0, bar);
    UdevContext context(udev_new());
    if (!context) {
        SetLastError(id.node + ": " + StatusMessage(StatusFromErrno(ENOMEM)));
        return StatusFromErrno(ENOMEM);
    }
    UdevDevice device(udev_device_new_from_syspath(context.get(), syspath.c_str()));
    const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
    // Gone, or replaced by another node under the same path: the listed device is not there.
    if (!node || KeyFor(syspath, udev_device_get_devnum(device.get())) != id.key) {
        SetLastError(id.node + ": " + StatusMessage(kStatusDeviceNotConnected));
        return kStatusDeviceNotConnected;
    }

    UniqueFd fd;
    const Status status = OpenCaptureNode(node, &fd, nullptr);
    if (status < 0) {
        SetLastError(std::string(node) + ": " + StatusMessage(status));
        return status;
    }

    // The extension units live in the USB device's descriptors, under the VideoControl
    // interface this node belongs to.
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_interface");
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
    std::vector<uint8_t> descriptors;
    if (usb)
        descriptors = ReadBinaryFile(std::string(udev_device_get_syspath(usb)) + "/descriptors");
    out = std::make_unique<LinuxCameraChannel>(
        std::move(fd), std::move(descriptors),
        UsbNumberAttribute(usb, "bConfigurationValue", 10, 255),
        UsbNumberAttribute(interface, "bInterfaceNumber", 16, 255));
    SetLastError({});
    return kStatusOk;
}

std::unique_ptr<HotplugMonitor> LinuxBackend::CreateHotplugMonitor() {
    return LinuxHotplugMonitor::Create();
}

std::string LinuxBackend::LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void LinuxBackend::SetLastError(std::string text) {
    std::lock_guard lock(errorMutex_);
    lastError_ = std::move(text);
}

}  // namespace camflash
