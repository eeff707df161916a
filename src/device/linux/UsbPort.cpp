#include "device/linux/UsbPort.h"

#include <cstdlib>

#include "device/UsbId.h"

namespace camflash {

namespace {

// udev's path of a USB interface ends in ":CONFIG.INTERFACE" after the port
// ("...-usb-0:3.2:1.0"); the device's own path is the port alone ("...-usb-0:3.2").
std::string WithoutInterface(std::string path) {
    const size_t usb = path.rfind("-usb-");
    if (usb == std::string::npos) return path;
    const size_t port = path.find(':', usb);
    if (port == std::string::npos) return path;
    const size_t interface = path.find(':', port + 1);
    if (interface != std::string::npos) path.erase(interface);
    return path;
}

// Printable text of a sysfs attribute or udev property, or empty.
std::string Printable(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* c = text; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return {};
        out += *c;
    }
    return out;
}

}  // namespace

std::string UsbPortId(udev_device* usb, const char* interfacePath) {
    std::string port;
    if (usb) port = Printable(udev_device_get_property_value(usb, "ID_PATH"));
    if (port.empty()) port = WithoutInterface(Printable(interfacePath));
    if (port.empty() && usb) {
        const std::string name = Printable(udev_device_get_sysname(usb));
        if (!name.empty()) port = "usb-" + name;
    }
    return port;
}

int UsbNumberAttribute(udev_device* device, const char* name, int base, int max) {
    const char* text = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    if (!text) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, base);
    if (end == text || value < 0 || value > max) return -1;
    return static_cast<int>(value);
}

bool UsbIds(udev_device* usb, uint16_t& vendorId, uint16_t& productId) {
    vendorId = productId = 0;
    const char* vendor = usb ? udev_device_get_sysattr_value(usb, "idVendor") : nullptr;
    const char* product = usb ? udev_device_get_sysattr_value(usb, "idProduct") : nullptr;
    uint16_t v = 0, p = 0;
    // Half an id names no model: both or neither.
    if (!vendor || !product || !ParseUsbIdHex(vendor, v) || !ParseUsbIdHex(product, p))
        return false;
    vendorId = v;
    productId = p;
    return true;
}

std::string UsbSerial(udev_device* usb) {
    std::string serial = usb ? Printable(udev_device_get_sysattr_value(usb, "serial")) : "";
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    return serial;
}

}  // namespace camflash
