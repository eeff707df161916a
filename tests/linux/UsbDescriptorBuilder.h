#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace camflash::test {

// Builds a USB device's raw descriptors as the kernel's `descriptors` attribute holds them:
// the device descriptor, then each configuration with its interfaces and class-specific parts.
class UsbDescriptorBuilder {
  public:
    UsbDescriptorBuilder() {
        bytes_ = {18,   0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x34,
                  0x12, 0x78, 0x56, 0x00, 0x01, 1,    2,    0,  1};
    }

    UsbDescriptorBuilder& Configuration(uint8_t value) {
        configStart_ = bytes_.size();
        Add({9, 0x02, 0, 0, 0, value, 0, 0x80, 250});
        return *this;
    }
    UsbDescriptorBuilder& Interface(uint8_t number, uint8_t cls, uint8_t subclass,
                                    uint8_t alternate = 0) {
        Add({9, 0x04, number, alternate, 0, cls, subclass, 0, 0});
        return *this;
    }
    // VideoControl interface with its class-specific header and an input terminal.
    UsbDescriptorBuilder& VideoControl(uint8_t number) {
        Interface(number, 0x0E, 0x01);
        Add({13, 0x24, 0x01, 0x00, 0x01, 0, 0, 0x80, 0x8D, 0x5B, 0x00, 1, 1});
        Add({18, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0});
        return *this;
    }
    UsbDescriptorBuilder& ExtensionUnit(uint8_t id, const std::array<uint8_t, 16>& guid) {
        std::vector<uint8_t> d = {0, 0x24, 0x06, id};
        d.insert(d.end(), guid.begin(), guid.end());
        // bNumControls, bNrInPins, baSourceID, bControlSize, bmControls (3 bytes), iExtension
        d.insert(d.end(), {24, 1, 1, 3, 0xFF, 0xFF, 0xFF, 0});
        d[0] = static_cast<uint8_t>(d.size());
        Add(d);
        return *this;
    }
    UsbDescriptorBuilder& Raw(const std::vector<uint8_t>& d) {
        Add(d);
        return *this;
    }
    std::vector<uint8_t> Build() const { return bytes_; }

  private:
    void Add(const std::vector<uint8_t>& d) {
        bytes_.insert(bytes_.end(), d.begin(), d.end());
        // Keep wTotalLength of the open configuration right.
        const size_t total = bytes_.size() - configStart_;
        if (configStart_ > 0) {
            bytes_[configStart_ + 2] = static_cast<uint8_t>(total & 0xFF);
            bytes_[configStart_ + 3] = static_cast<uint8_t>(total >> 8);
        }
    }

    std::vector<uint8_t> bytes_;
    size_t configStart_ = 0;
};

}  // namespace camflash::test
