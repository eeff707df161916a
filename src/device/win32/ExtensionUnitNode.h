#pragma once

#include <cstdint>

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>
// clang-format on

#include "device/ExtensionUnit.h"

namespace camflash::win32 {

// The topology node at which `filter` carries `unit`. The USB video class driver exposes each
// extension unit as a node of the dev-specific type whose property set is the unit's GUID, so
// each such node is asked, through `control`, whether it supports that set
// (KSPROPERTY_TYPE_SETSUPPORT, which reads nothing from the camera). Exactly one node that says
// yes is the unit's node. Without topology, without a yes, or with several (a driver that
// answers for the filter, not the node, tells nothing), the unit's documented node stays.
uint32_t ExtensionUnitNode(IBaseFilter* filter, IKsControl* control, const ExtensionUnit& unit);

}  // namespace camflash::win32
