/*
 * Packs one extension-unit request into the byte layout of a KSP_NODE, so callers can handle it
 * without the Windows headers.
 */
#include "device/win32/KsNodeRequest.h"

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <ks.h>
// clang-format on

#include <cstring>

namespace camflash::win32 {

// The property set takes 16 bytes, id and flags 4 each, which puts NodeId at 24; with the reserved
// field after it that makes 32.
static_assert(sizeof(KSP_NODE) == 32 && offsetof(KSP_NODE, NodeId) == 24,
              "KSP_NODE as the kernel-streaming proxy expects it");

std::array<uint8_t, 32> KsNodeRequest(const ExtensionUnit& unit, uint32_t selector,
                                      uint32_t direction) {
    KSP_NODE node{};
    static_assert(sizeof(node.Property.Set) == sizeof(unit.guid));
    std::memcpy(&node.Property.Set, unit.guid.data(), sizeof(unit.guid));
    node.Property.Id = selector;
    // Any direction other than kSet becomes a GET.
    node.Property.Flags =
        (direction == kSet ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
    node.NodeId = unit.node;
    std::array<uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), &node, sizeof node);
    return bytes;
}

}  // namespace camflash::win32
