#pragma once

#include <array>
#include <cstdint>

namespace camflash {

// One vendor extension unit of the camera: its GUID (bytes in memory order, as they also
// appear in the USB descriptor's guidExtensionCode) and its topology node number.
struct ExtensionUnit {
    std::array<uint8_t, 16> guid;
    uint32_t node;
    const char* name;
};

// {A29E7641-DE04-47E3-8B2B-F4341AFF003B}: device information, status, uploads, commands.
inline constexpr ExtensionUnit kMainUnit{{0x41, 0x76, 0x9E, 0xA2, 0x04, 0xDE, 0xE3, 0x47, 0x8B,
                                          0x2B, 0xF4, 0x34, 0x1A, 0xFF, 0x00, 0x3B},
                                         2,
                                         "main"};

// {FFE52D21-8030-4E2C-82D9-F587D00540BD}: the names the camera announces itself under.
inline constexpr ExtensionUnit kNamingUnit{{0x21, 0x2D, 0xE5, 0xFF, 0x30, 0x80, 0x2C, 0x4E, 0x82,
                                            0xD9, 0xF5, 0x87, 0xD0, 0x05, 0x40, 0xBD},
                                           3,
                                           "naming"};

// Request directions as the property flags carry them.
inline constexpr uint32_t kGet = 1;
inline constexpr uint32_t kSet = 2;
inline constexpr uint32_t kTopologyFlag = 0x10000000u;

}  // namespace camflash
