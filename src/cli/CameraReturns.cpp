#include "cli/CameraReturns.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/HotplugMonitor.h"
#include "platform/SignalDeferral.h"

namespace camflash {

JsonValue CameraVersions::Json() const {
    return JsonValue::Object().Set("camera", camera).Set("af", af).Set("mcu", mcu).Set("usb", usb);
}

CameraVersions ReadVersions(CaptureVideo& device) {
    CameraVersions versions;
    DeviceInfo info;
    if (device.ReadDeviceInfo(&info) >= 0) {
        versions.usb = info.usbVersion;
        versions.read = true;
    }
    DeviceInfo status;
    if (device.QueryStatus(&status) >= 0) {
        versions.camera = status.cameraVersion;
        versions.af = status.afVersion;
        versions.mcu = status.mcuVersion;
        versions.read = true;
    }
    return versions;
}

void WaitForReturns(CliSession& s, const std::vector<CameraReturn*>& cameras,
                    HotplugMonitor* monitor, int seconds) {
    using Clock = std::chrono::steady_clock;
    CliConsole& console = s.console();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (CameraReturn* c : cameras) c->device->CloseDevice();
    for (;;) {
        s.Rediscover();
        const auto& entries = s.table().entries;
        std::set<std::string> claimed;
        for (const CameraReturn* c : cameras)
            if (c->back) claimed.insert(c->backNode);
        bool allBack = true;
        for (CameraReturn* c : cameras) {
            if (c->back) continue;
            allBack = false;
            if (!c->gone) {
                const bool present =
                    std::any_of(entries.begin(), entries.end(),
                                [&](const DeviceEntry& e) { return e.id == c->id; });
                if (!present) {
                    c->gone = true;
                    for (const DeviceEntry& e : entries) c->presentWhileGone.insert(e.id.key);
                    console.Note("camflash: " + c->label +
                                 "the camera has dropped off; waiting for it to return");
                }
            }
            if (!c->gone) continue;
            // The same device first; else a newcomer that is none of the other cameras.
            const DeviceEntry* candidate = nullptr;
            for (const DeviceEntry& e : entries)
                if (e.id == c->id) candidate = &e;
            // Where the port is known, the camera is the one in its port, whatever its node.
            for (const DeviceEntry& e : entries)
                if (!candidate && !c->id.port.empty() && e.id.port == c->id.port) candidate = &e;
            for (const DeviceEntry& e : entries) {
                if (candidate) break;
                const bool another =
                    std::any_of(cameras.begin(), cameras.end(),
                                [&](const CameraReturn* o) { return o != c && o->id == e.id; });
                if (!another && !c->presentWhileGone.count(e.id.key) && !claimed.count(e.id.node))
                    candidate = &e;
            }
            if (!candidate) continue;
            // A camera that has just arrived may need a moment before it answers.
            c->answeredNot = candidate->id.node;
            if (c->device->OpenDevice(&candidate->id) >= 0) {
                DeviceInfo info;
                if (c->device->ReadDeviceInfo(&info) >= 0) {
                    c->back = true;
                    c->backNode = candidate->id.node;
                    c->after = ReadVersions(*c->device);
                    claimed.insert(candidate->id.node);
                }
                c->device->CloseDevice();
            }
        }
        if (allBack) return;
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (SignalDeferral::Pending() != 0) {
            for (CameraReturn* c : cameras)
                if (!c->back) c->message = "stopped waiting: the run was interrupted";
            return;
        }
        const int waitMs = static_cast<int>(std::min<long long>(
            200, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
        if (monitor) {
            if (monitor->Wait(waitMs)) monitor->ReadEvents();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
    const std::string within = " within " + std::to_string(seconds) + " s";
    for (CameraReturn* c : cameras) {
        if (c->back) continue;
        c->message = !c->gone                  ? "the camera did not drop off" + within
                     : !c->answeredNot.empty() ? "the camera came back as " + c->answeredNot +
                                                     " but did not answer" + within
                                               : "the camera did not come back" + within;
    }
}

}  // namespace camflash
