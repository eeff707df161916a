/*
 * Finds an extension unit's node by asking the filter's topology, with unit.node as the answer
 * whenever the search is inconclusive. Callers thus get a node number in every case and no sign of
 * which way it was found.
 */
#include "device/win32/ExtensionUnitNode.h"

#include <cstring>
#include <optional>

#include "device/win32/ComRef.h"
#include "device/win32/KsTopologyInfo.h"

namespace camflash::win32 {

uint32_t ExtensionUnitNode(IBaseFilter* filter, IKsControl* control, const ExtensionUnit& unit) {
    if (!filter || !control) return unit.node;
    ComRef<IKsTopologyInfo> topology;
    if (FAILED(
            filter->QueryInterface(kIidKsTopologyInfo, reinterpret_cast<void**>(topology.put()))) ||
        !topology) {
        return unit.node;
    }
    DWORD count = 0;
    if (FAILED(topology->get_NumNodes(&count))) return unit.node;
    std::optional<uint32_t> found;
    for (DWORD node = 0; node < count; ++node) {
        GUID type{};
        // A node whose type cannot be read is passed over and does not end the search.
        if (FAILED(topology->get_NodeType(node, &type)) || !IsEqualGUID(type, kNodeTypeDevSpecific))
            continue;
        KSP_NODE request{};
        std::memcpy(&request.Property.Set, unit.guid.data(), sizeof(unit.guid));
        // Controls are numbered from 1, so 1 is a control of any unit; set support ignores it.
        request.Property.Id = 1;
        request.Property.Flags = KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY;
        request.NodeId = node;
        ULONG returned = 0;
        // No data buffer is passed, because success or failure of the call is itself the answer.
        if (FAILED(control->KsProperty(&request.Property, sizeof request, nullptr, 0, &returned)))
            continue;
        // A second yes settles it: if nodes 3 and 5 both accept, neither is trusted and unit.node
        // is returned.
        if (found) return unit.node;
        found = node;
    }
    return found.value_or(unit.node);
}

}  // namespace camflash::win32
