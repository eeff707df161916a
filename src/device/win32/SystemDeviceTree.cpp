// windows.h first: the configuration manager's header builds on its types.
// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
// clang-format on

#include "device/win32/DeviceTree.h"

namespace camflash::win32 {

namespace {

std::wstring InstanceIdOf(DEVINST node) {
    ULONG length = 0;
    if (::CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS) return {};
    std::wstring id(length + 1, L'\0');
    if (::CM_Get_Device_IDW(node, id.data(), length + 1, 0) != CR_SUCCESS) return {};
    id.resize(length);
    return id;
}

// The first entry of the node's location paths (a list of strings), e.g.
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)".
std::wstring LocationPathOf(DEVINST node) {
    ULONG bytes = 0;
    ULONG type = 0;
    if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &bytes,
                                            0) != CR_BUFFER_SMALL ||
        bytes == 0) {
        return {};
    }
    std::wstring paths(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, paths.data(),
                                            &bytes, 0) != CR_SUCCESS ||
        type != REG_MULTI_SZ) {
        return {};
    }
    return std::wstring(paths.c_str());  // up to the first terminator: the first path
}

}  // namespace

bool SystemDeviceTree::Ancestors(const std::wstring& instanceId, std::vector<Node>& out) {
    out.clear();
    DEVINST node = 0;
    std::wstring id = instanceId;
    if (::CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return false;
    // The tree is shallow (root, controllers, hubs, device, interfaces); the bound only keeps a
    // strange tree from looping.
    for (int depth = 0; depth < 32; ++depth) {
        out.push_back(Node{InstanceIdOf(node), LocationPathOf(node)});
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
    }
    return true;
}

}  // namespace camflash::win32
