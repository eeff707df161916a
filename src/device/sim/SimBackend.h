#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceBackend.h"
#include "device/sim/SimCamera.h"
#include "device/sim/SimClock.h"
#include "device/sim/SimConfig.h"
#include "device/sim/SimHotplugHub.h"
#include "device/sim/SimRecoveryBackend.h"
#include "device/sim/SimStateFile.h"

namespace camflash {

// Backend that lists and opens in-process simulated cameras, listed as "sim:0", "sim:1", ...
// (key and node alike) under their UVC names, plugged into ports "sim-port-0", "sim-port-1", ...
//
// CAMFLASH_SIM configures them: entries `key=value` separated by ';' (spaces around them are
// ignored). Numbers are decimal or 0x-hexadecimal; positions count from 0.
//   cameras=N             number of cameras, 0..64 (default 1)
//   usb=A.B.C[.D]         USB controller version (default 2.0.15.0)
//   delay=MS              real time spent on every request, names and versions included
//   away=MS               time off the bus after a reboot or upgrade (default 1500)
//   in-use=1|MS           another program streams from it: for good, or for MS ms from start
//   status=B              status byte when no upload result is pending (default 0)
//   completion=B          forced answer byte of the EEPROM completion read
//   poll=B,B,...          status bytes answered after a packet/block upload finished; the
//                         last one repeats until a final one (packet 1/2, block 3..7)
//   length=UNIT:SEL:LEN   control size differing from the usual one
//   refuse=UNIT:SEL[@N[+]][/CODE|/gone]
//                         fail requests of a control: every one, only the Nth (@N) or the Nth
//                         and later (@N+) of them; with CODE (default 0x80070057), or by
//                         leaving the bus for good (gone: 0x8007048F from then on)
//   fail=N[/CODE|/gone]   fail request N of all requests to a camera the same way
//   unplug-after=N        requests from N on find the camera gone (fail=N/gone for good)
//   serial=TEXT           USB serial number (default: none)
//   usb-id=VVVV:PPPP      USB vendor and product id, hex (default: 1209:0001)
//   next-usb=A.B.C[.D]    USB version reported after each successful write (default: unchanged)
//   state=FILE            keep EEPROM, versions and names in FILE (JSON) across runs; a missing
//                         FILE is created, a link or one that cannot be read or replaced or is
//                         not a state document is refused; runs sharing FILE take turns on
//                         FILE.lock and each stores its own changes (see SimStateFile.h); not
//                         per camera
//   recovery=N            camera N starts in its ROM bootloader (may repeat; "N:recovery=1"
//                         alike): it records what is loaded into its RAM and starts as a
//                         camera `away` ms after a jump to a loaded program. fail and
//                         unplug-after count its bootloader requests too.
// UNIT is main, naming or *; SEL a selector number or *. Keys other than cameras may repeat
// (refuse, fail, length add up; the others take the last value). Every camera gets the same
// settings, except that "N:key=value" applies to camera N alone, on top of the others.
// Example: "cameras=2;usb=2.0.15;delay=5;refuse=main:7;unplug-after=40;completion=0",
// or "cameras=3;0:refuse=main:14@3;1:unplug-after=40" (the third camera works).
class SimBackend : public DeviceBackend {
  public:
    explicit SimBackend(size_t cameras = 1, const sim::SimCameraConfig& config = {},
                        std::shared_ptr<sim::SimClock> clock = nullptr);
    explicit SimBackend(const sim::SimSettings& settings,
                        std::shared_ptr<sim::SimClock> clock = nullptr);
    // Stores the cameras' state in the state file, when there is one; a failure is said on
    // stderr after the program's name (see SetProgramName).
    ~SimBackend() override;
    // The name that starts the backend's own messages ("camflash" unless set).
    void SetProgramName(std::string name) { program_ = std::move(name); }

    // Configured from $CAMFLASH_SIM (unset or empty: defaults); nullptr with a reason on a bad
    // setting.
    static std::unique_ptr<SimBackend> FromEnvironment(std::string* error);
    static std::unique_ptr<SimBackend> FromText(std::string_view settings, std::string* error);

    const char* Name() const override { return "sim"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override;
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override;
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override;
    RecoveryBackend* recovery() override { return recovery_.get(); }
    // Simulated cameras are the process's own unless a state file shares them.
    std::string PortLockName(const std::string& port) const override {
        return state_ ? state_->path() + "#" + port : std::string();
    }

    sim::SimCamera& camera(size_t index) { return *cameras_.at(index); }
    // The same camera, kept alive by the caller (e.g. to look at it after the backend is gone).
    std::shared_ptr<sim::SimCamera> sharedCamera(size_t index) { return cameras_.at(index); }
    size_t cameraCount() const { return cameras_.size(); }
    sim::SimClock& clock() { return *clock_; }
    static std::string NodeName(size_t index) { return "sim:" + std::to_string(index); }
    static std::string PortName(size_t index) { return "sim-port-" + std::to_string(index); }

  private:
    std::shared_ptr<sim::SimClock> clock_;
    std::shared_ptr<sim::SimHotplugHub> hub_;
    std::vector<std::shared_ptr<sim::SimCamera>> cameras_;
    std::unique_ptr<sim::SimStateFile> state_;
    std::unique_ptr<sim::SimRecoveryBackend> recovery_;
    std::string program_ = "camflash";
};

}  // namespace camflash
