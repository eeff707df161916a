#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/DeviceIdentity.h"
#include "history/HistoryEntry.h"

namespace camflash {

class DevicePoll;

// The four versions as `info` reads them: the USB controller's from the device information,
// camera, autofocus and microcontroller from the status answer; "-" where unknown.
CameraVersions ReadVersions(CaptureVideo& device);

// How the wait for a written camera ended.
enum class ReturnEnd {
    Waiting,       // not yet
    Back,          // listed again and answered
    NoDropOff,     // still listed as before when its time was up
    NotAnswering,  // came back (at `answeredNot`) but did not answer in time
    NotBack,       // dropped off and did not come back in time
    Interrupted,   // a held signal ended the wait
};

// One written camera waited for after its restart.
struct CameraReturn {
    size_t tag = 0;                  // the waiter's own number for it
    DeviceIdentity id;               // as listed before the write
    CaptureVideo* device = nullptr;  // the camera's device object (closed by the wait)
    // Filled by the wait.
    bool gone = false;
    std::string backNode;
    CameraVersions after;
    ReturnEnd end = ReturnEnd::Waiting;
    std::set<std::string> presentWhileGone;
    std::string answeredNot;  // the node it came back as, when it did not answer there
    int seconds = 0;          // how long it may take, from BeginReturn
    std::chrono::steady_clock::time_point deadline;

    bool done() const { return end != ReturnEnd::Waiting; }
    bool back() const { return end == ReturnEnd::Back; }
};

// Starts the wait for one camera: closes its device and gives it `seconds` from now.
void BeginReturn(CameraReturn& camera, int seconds);

// One look for cameras that are waited for, in `entries` (listed just now): settles each camera
// that is back (its versions read) or whose time is up. `cameras` are all cameras waited for at
// present; a settled one stays settled. A camera's return is the same device, else the device
// in the same port (when the port is known), else one that was not listed while it was gone,
// that no other camera has claimed and that is not known to sit in another port.
// `droppedOff` hears of each camera once, when it is first seen gone.
void LookForReturns(const std::vector<DeviceEntry>& entries,
                    const std::vector<CameraReturn*>& cameras,
                    const std::function<void(const CameraReturn&)>& droppedOff);

// Marks every camera still waited for as ended by a held signal.
void InterruptReturns(const std::vector<CameraReturn*>& cameras);

// Waits up to `seconds` for every camera to drop off and come back, and reads its versions,
// listing the devices with `list` at the pace of `poll`. A held signal ends the wait early.
void WaitForReturns(const std::function<std::vector<DeviceEntry>()>& list, DevicePoll& poll,
                    const std::vector<CameraReturn*>& cameras, int seconds,
                    const std::function<void(const CameraReturn&)>& droppedOff);

}  // namespace camflash
