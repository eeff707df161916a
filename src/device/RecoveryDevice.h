#pragma once

#include <cstdint>
#include <string>

namespace camflash {

// The USB identity of a camera whose FX3 runs its ROM bootloader: it did not find a valid
// image in its EEPROM (a write cut short, for example) and waits on USB for one in RAM.
inline constexpr uint16_t kRecoveryVendorId = 0x04B4;
inline constexpr uint16_t kRecoveryProductId = 0x00F3;

// One device in recovery as a backend lists it.
struct RecoveryDevice {
    // The USB port, in the form a camera's id has, so that the camera that starts at that port
    // later has the same id (Linux: udev's ID_PATH; Windows: the port location; simulated:
    // "sim-port-N").
    std::string id;
    std::string node;  // what the backend opens, e.g. "/dev/bus/usb/001/007"
    int bus = 0;
    int address = 0;
    // Why the device cannot be used as it stands (e.g. no WinUSB driver bound); empty when it
    // can be opened.
    std::string problem;
    // The USB serial number the device reports; empty when it reports none.
    std::string serial{};
};

}  // namespace camflash
