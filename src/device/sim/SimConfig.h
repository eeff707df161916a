#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/Status.h"

namespace camflash::sim {

// A request the simulated camera fails on purpose. Matching requests are counted from 0 per
// fault; `scope` picks which of them fail. A failed request never reaches the firmware model.
struct SimFault {
    enum class Scope { Every, Only, From };

    uint32_t node = 0;                 // 2 main unit, 3 naming unit, 0 any unit
    std::optional<uint32_t> selector;  // empty: any selector
    Scope scope = Scope::Every;
    uint64_t index = 0;  // for Only / From: position among the matching requests
    Status code = kStatusInvalidParameter;
    bool unplug = false;  // the camera disappears for good instead (code 0x8007048F)
};

struct SimCameraConfig {
    // Default UVC name, which is also the name the camera is listed under; restored by a
    // factory reset, like the UAC name.
    std::string name = "Simulated Conference Camera";
    std::string uacName = "Simulated Conference Microphone";
    // USB controller firmware: selector 4 bytes 9..12, selector 14 bytes 1..4.
    std::array<uint8_t, 4> usbVersion{2, 0, 15, 0};
    // Bytes 1..21 of the 60-byte status answer: camera, autofocus and microcontroller groups of
    // version (3 bytes), year (big-endian), month, day. A group whose first byte is 0 is absent.
    std::array<uint8_t, 21> statusGroups{
        1, 4, 2, 0x07, 0xEA, 3,  9,   // camera 1.4.2 of 2026-03-09
        1, 1, 0, 0x07, 0xE9, 11, 20,  // autofocus 1.1.0 of 2025-11-20
        3, 2, 1, 0x07, 0xEA, 1,  5,   // microcontroller 3.2.1 of 2026-01-05
    };
    uint8_t statusByte = 0;             // status byte while no upload result is being reported
    std::optional<uint8_t> completion;  // answer to the EEPROM completion read, if forced
    // Status bytes answered after a packet or block upload finished, one per status read;
    // empty for the camera's own verdict (packet: 3, 4, 5, then 1 or 2; block: 6 or 3).
    std::vector<uint8_t> pollSequence;
    std::vector<SimFault> faults;
    // Control sizes that differ from the camera's usual ones, by (node, selector).
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> controlLengths;
    std::chrono::milliseconds delay{0};        // real time spent on every request
    std::chrono::milliseconds awayTime{1500};  // off the bus after a reboot
    std::string serial;                        // USB serial number; empty: none reported
    // The USB device's vendor and product ids. The default is the test pair set aside for
    // devices that are not products, so no real model's package matches a simulated camera.
    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x0001;
    // The USB version the camera reports after each successful write; empty: unchanged.
    std::optional<std::array<uint8_t, 4>> nextUsb;
    // Another program streams from the camera: for good, or for this long after it was made.
    bool inUse = false;
    std::chrono::milliseconds inUseFor{0};
    bool recovery = false;  // starts in the ROM bootloader (no valid image in its EEPROM)
};

struct SimSettings {
    size_t cameras = 1;
    SimCameraConfig camera;
    // Cameras configured apart from the others ("N:key=value"): `camera` with their own
    // entries applied on top.
    std::map<size_t, SimCameraConfig> only;
    // Where the cameras keep what they store (EEPROM, versions, names) between runs; empty:
    // nowhere, every run starts afresh.
    std::string stateFile{};
    // Cameras that start in the ROM bootloader ("recovery=N", which may repeat).
    std::vector<size_t> recovery = {};
};

// Enough for a large room, and for every path past the desktop list's ten rows.
inline constexpr size_t kMaxSimCameras = 64;

// Parses the CAMFLASH_SIM syntax (see SimBackend.h) on top of `out`. On error returns false,
// leaves `out` unspecified and, when `error` is given, says which entry is wrong and why.
bool ParseSimSettings(std::string_view text, SimSettings& out, std::string* error);

}  // namespace camflash::sim
