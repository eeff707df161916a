#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cli/CliSession.h"
#include "cli/JsonValue.h"
#include "cli/VersionText.h"
#include "device/DeviceInfo.h"
#include "history/HistoryEntry.h"

namespace camflash {

class HotplugMonitor;

// The four versions as `info` reads them: the USB controller's from the device information,
// camera, autofocus and microcontroller from the status answer; "-" where unknown.
CameraVersions ReadVersions(CaptureVideo& device);

// One written camera waited for after its restart.
struct CameraReturn {
    DeviceIdentity id;     // as listed before the write
    CaptureVideo* device;  // the camera's device object (closed by the wait)
    std::string label;     // "" for one camera, else "NODE: " before each note
    // Filled by the wait.
    bool gone = false;
    bool back = false;
    std::string backNode;
    CameraVersions after;
    std::string message;  // why it is not back
    std::set<std::string> presentWhileGone;
    std::string answeredNot;  // the node it came back as, when it did not answer there
    int seconds = 0;          // how long it may take, from BeginReturn
    std::chrono::steady_clock::time_point deadline;
    bool done = false;  // back, or its time is up (then `message` says why)
};

// Starts the wait for one camera: closes its device and gives it `seconds` from now.
void BeginReturn(CameraReturn& camera, int seconds);

// One look for cameras that are waited for: lists the devices again and settles each camera
// that is back (its versions read) or whose time is up. `cameras` are all cameras waited for
// at present; a settled one stays settled. A camera's return is the same device, else the
// device in the same port (when the port is known), else one that was not listed while it was
// gone, that no other camera has claimed and that is not known to sit in another port.
void LookForReturns(CliSession& s, const std::vector<CameraReturn*>& cameras);

// Waits up to `seconds` for every camera to drop off and come back, and reads its versions.
// Arrivals and removals come from `monitor` when there is one; the devices are listed again
// after each event and at least every 200 ms. A held signal ends the wait early.
void WaitForReturns(CliSession& s, const std::vector<CameraReturn*>& cameras,
                    HotplugMonitor* monitor, int seconds);

}  // namespace camflash
