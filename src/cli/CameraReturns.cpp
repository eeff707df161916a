/*
 * Follows cameras that restart until each has answered again, run out of time or been given up.
 * WaitForReturns calls BeginReturn once for each camera, then repeats LookForReturns with short
 * pauses. A camera must first be seen missing and then be found and answer; its CameraReturn
 * carries this state from one pass to the next. Once `done` is set, later passes leave that camera
 * alone.
 */
#include "cli/CameraReturns.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/HotplugMonitor.h"
#include "platform/SignalDeferral.h"

namespace camflash {

// The two queries are independent: when one fails, its fields keep their initial values and the
// other's are still filled in. LookForReturns calls this while the device is open.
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

void BeginReturn(CameraReturn& camera, int seconds) {
    camera.device->CloseDevice();
    camera.seconds = seconds;
    // The steady clock keeps the deadline in place when the system time is changed.
    camera.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// Makes one pass without pausing: refreshes the device table, then moves each unfinished camera on
// as far as the table allows.
void LookForReturns(CliSession& s, const std::vector<CameraReturn*>& cameras) {
    CliConsole& console = s.console();
    s.Rediscover();
    const auto& entries = s.table().entries;
    // Nodes of cameras that are already back, extended during this pass, so that the newcomer rule
    // does not give one device to two cameras.
    std::set<std::string> claimed;
    for (const CameraReturn* c : cameras)
        if (c->back) claimed.insert(c->backNode);
    for (CameraReturn* c : cameras) {
        if (c->done) continue;
        // Until the camera has been missing once, its entry may be the one from before the restart
        // and must not count as a return.
        if (!c->gone) {
            const bool present = std::any_of(entries.begin(), entries.end(),
                                             [&](const DeviceEntry& e) { return e.id == c->id; });
            if (!present) {
                c->gone = true;
                // Devices listed at this moment were there without the camera, so the newcomer
                // rule below passes them over.
                for (const DeviceEntry& e : entries) c->presentWhileGone.insert(e.id.key);
                console.Note("camflash: " + c->label +
                             "the camera has dropped off; waiting for it to return");
            }
        }
        // Not an else branch: a camera that dropped off and came back between two passes under a
        // new id can be recognised by its port at once.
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
                // An entry with the original id of another awaited camera is left for that camera.
                const bool another =
                    std::any_of(cameras.begin(), cameras.end(),
                                [&](const CameraReturn* o) { return o != c && o->id == e.id; });
                if (!another && !c->presentWhileGone.count(e.id.key) && !claimed.count(e.id.node))
                    candidate = &e;
            }
            // A camera that has just arrived may need a moment before it answers.
            if (candidate) {
                // Noted before the attempt, so that the timeout message can name the node if no
                // answer ever comes.
                c->answeredNot = candidate->id.node;
                // A failed open or read leaves `done` unset, and the next pass tries again until
                // the deadline.
                if (c->device->OpenDevice(&candidate->id) >= 0) {
                    DeviceInfo info;
                    if (c->device->ReadDeviceInfo(&info) >= 0) {
                        c->back = c->done = true;
                        c->backNode = candidate->id.node;
                        c->after = ReadVersions(*c->device);
                        claimed.insert(candidate->id.node);
                    }
                    c->device->CloseDevice();
                }
            }
        }
        // The deadline is tested after the attempt, so a camera that answers in the last pass
        // still counts as back.
        if (c->done || std::chrono::steady_clock::now() < c->deadline) continue;
        c->done = true;
        const std::string within = " within " + std::to_string(c->seconds) + " s";
        // Tells the furthest stage reached. With 30 seconds, a camera that was never missing gives
        // "the camera did not drop off within 30 s".
        c->message = !c->gone                  ? "the camera did not drop off" + within
                     : !c->answeredNot.empty() ? "the camera came back as " + c->answeredNot +
                                                     " but did not answer" + within
                                               : "the camera did not come back" + within;
    }
}

void WaitForReturns(CliSession& s, const std::vector<CameraReturn*>& cameras,
                    HotplugMonitor* monitor, int seconds) {
    using Clock = std::chrono::steady_clock;
    // These deadlines are set before the common one below, so once that has passed, the next pass
    // finishes the cameras still open and the loop ends.
    for (CameraReturn* c : cameras) BeginReturn(*c, seconds);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        LookForReturns(s, cameras);
        // Also true for an empty list, which returns after a single pass.
        if (std::all_of(cameras.begin(), cameras.end(),
                        [](const CameraReturn* c) { return c->done; }))
            return;
        // Tested after the pass, so cameras that have just come back keep their result and the
        // rest get the interruption message.
        if (SignalDeferral::Pending() != 0) {
            for (CameraReturn* c : cameras) {
                if (c->done) continue;
                c->done = true;
                c->message = "stopped waiting: the run was interrupted";
            }
            return;
        }
        // Waits at most 200 ms, so that a pending signal is noticed soon: 1350 ms left gives 200,
        // 120 gives 120, and a passed deadline gives 0 instead of a negative wait.
        const int waitMs = static_cast<int>(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(),
            0, 200));
        if (monitor) {
            // An event can end the wait early, but the table is looked at again after a quiet wait
            // too.
            if (monitor->Wait(waitMs)) monitor->ReadEvents();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
}

}  // namespace camflash
