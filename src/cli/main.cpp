// Placeholder front end: lists the cameras of the chosen backend and prints their versions.
#include <cstdio>

#include "BackendFactory.h"
#include "CaptureVideo.h"
#include "DeviceDiscovery.h"

using namespace camflash;

int main() {
    std::string error;
    auto backend = CreateBackend("", &error);
    if (!backend) {
        std::fprintf(stderr, "camflash: %s\n", error.c_str());
        return 4;
    }
    CaptureVideo device(*backend);
    DeviceTable table = DiscoverDevices(*backend, {});
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const DeviceEntry& e = table.entries[i];
        DeviceInfo info;
        const Status open = device.OpenDevice(&e.id);
        if (open >= 0) device.ReadDeviceInfo(&info);
        std::printf("%zu %s %s  USB %s\n", i, e.id.node.c_str(), e.name.c_str(),
                    open >= 0 && info.usbVersion != "-" ? ("V" + info.usbVersion).c_str() : "-");
    }
    return 0;
}
