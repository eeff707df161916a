#pragma once

#include <array>
#include <cstdint>

#include "device/ExtensionUnit.h"

namespace camflash::win32 {

// The kernel-streaming property request of one extension-unit control: a KSP_NODE (32 bytes)
// with the unit's GUID as property set, the selector as property id, GET or SET with the
// topology flag, and the unit's node id at offset 24.
std::array<uint8_t, 32> KsNodeRequest(const ExtensionUnit& unit, uint32_t selector,
                                      uint32_t direction);

}  // namespace camflash::win32
