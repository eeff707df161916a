/*
 * Follows cameras through the restart after a write and settles how each wait ended.
 * WaitForReturns runs the whole wait, while a caller with its own loop calls BeginReturn for a
 * camera and then LookForReturns with fresh listings. Between looks the state lives in each
 * CameraReturn: first gone is set, then end, and once end has left Waiting no later look changes
 * it.
 */
#include "upgrade/CameraReturns.h"

#include <algorithm>

#include "upgrade/DevicePoll.h"

namespace camflash {

// The two queries stand apart, so a camera that refuses one still gets the versions from the
// other.
CameraVersions ReadVersions(CaptureVideo& device) {
    CameraVersions versions;
    DeviceInfo info;
    if (device.ReadDeviceInfo(&info) >= 0) {
        versions.usb = info.usbVersion;
    }
    DeviceInfo status;
    if (device.QueryStatus(&status) >= 0) {
        versions.camera = status.cameraVersion;
        versions.af = status.afVersion;
        versions.mcu = status.mcuVersion;
    }
    return versions;
}

// Leaves gone, end and the other results as they are, so the CameraReturn has to be a fresh one: a
// settled one would be skipped by every look.
void BeginReturn(CameraReturn& camera, int seconds) {
    camera.device->CloseDevice();
    camera.seconds = seconds;
    camera.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void LookForReturns(const std::vector<DeviceEntry>& entries,
                    const std::vector<CameraReturn*>& cameras,
                    const std::function<void(const CameraReturn&)>& droppedOff) {
    // Nodes that returned cameras already hold. One that returns during this look is added below,
    // so two waiting cameras cannot both take the same newcomer.
    std::set<std::string> claimed;
    for (const CameraReturn* c : cameras)
        if (c->back()) claimed.insert(c->backNode);
    for (CameraReturn* c : cameras) {
        if (c->done()) continue;
        if (!c->gone) {
            const bool present = std::any_of(entries.begin(), entries.end(),
                                             [&](const DeviceEntry& e) { return e.id == c->id; });
            if (!present) {
                c->gone = true;
                // Whatever is listed now cannot count as a newcomer later: if A and B are listed
                // when C drops off, neither is taken for C by that rule.
                for (const DeviceEntry& e : entries) c->presentWhileGone.insert(e.id.key);
                if (droppedOff) droppedOff(*c);
            }
        }
        if (c->gone) {
            // The same device first; else a newcomer that is none of the other cameras.
            const DeviceEntry* candidate = nullptr;
            for (const DeviceEntry& e : entries)
                if (e.id == c->id) candidate = &e;
            // Where the port is known, the camera is the one in its port, whatever its node.
            for (const DeviceEntry& e : entries)
                if (!candidate && !c->id.port.empty() && e.id.port == c->id.port) candidate = &e;
            for (const DeviceEntry& e : entries) {
                if (candidate) break;
                // A newcomer in another known port is some other camera (perhaps another one
                // that is coming back), never this one.
                if (!c->id.port.empty() && !e.id.port.empty()) continue;
                const bool another =
                    std::any_of(cameras.begin(), cameras.end(),
                                [&](const CameraReturn* o) { return o != c && o->id == e.id; });
                if (!another && !c->presentWhileGone.count(e.id.key) && !claimed.count(e.id.node))
                    candidate = &e;
            }
            // A camera that has just arrived may need a moment before it answers.
            if (candidate) {
                // Noted before the attempt, so that a camera that does not open or answer until
                // its time is up ends as NotAnswering rather than NotBack.
                c->answeredNot = candidate->id.node;
                if (c->device->OpenDevice(&candidate->id) >= 0) {
                    DeviceInfo info;
                    if (c->device->ReadDeviceInfo(&info) >= 0) {
                        c->end = ReturnEnd::Back;
                        c->backNode = candidate->id.node;
                        c->after = ReadVersions(*c->device);
                        claimed.insert(candidate->id.node);
                    }
                    c->device->CloseDevice();
                }
            }
        }
        // The time is checked after the look, so a camera that answers in the very look that
        // passes its deadline still counts as Back.
        if (c->done() || std::chrono::steady_clock::now() < c->deadline) continue;
        c->end = !c->gone                  ? ReturnEnd::NoDropOff
                 : !c->answeredNot.empty() ? ReturnEnd::NotAnswering
                                           : ReturnEnd::NotBack;
    }
}

void InterruptReturns(const std::vector<CameraReturn*>& cameras) {
    for (CameraReturn* c : cameras)
        if (!c->done()) c->end = ReturnEnd::Interrupted;
}

void WaitForReturns(const std::function<std::vector<DeviceEntry>()>& list, DevicePoll& poll,
                    const std::vector<CameraReturn*>& cameras, int seconds,
                    const std::function<void(const CameraReturn&)>& droppedOff) {
    for (CameraReturn* c : cameras) BeginReturn(*c, seconds);
    // Taken after the cameras' own deadlines and so not earlier than any of them: the last look,
    // made at or after it, settles every camera left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const DevicePoll::End end = poll.Until(deadline, [&] {
        LookForReturns(list(), cameras, droppedOff);
        return std::all_of(cameras.begin(), cameras.end(),
                           [](const CameraReturn* c) { return c->done(); });
    });
    if (end == DevicePoll::End::Interrupted) InterruptReturns(cameras);
}

}  // namespace camflash
