#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/ExtensionUnit.h"
#include "device/RecoveryChannel.h"
#include "device/Status.h"
#include "device/sim/SimBootloader.h"
#include "device/sim/SimClock.h"
#include "device/sim/SimConfig.h"
#include "device/sim/SimEeprom.h"

namespace camflash::sim {

// What a camera keeps across restarts: the versions it reports, its two names and its EEPROM.
struct SimCameraState {
    std::array<uint8_t, 4> usbVersion{};
    std::array<uint8_t, 21> statusGroups{};
    std::vector<uint8_t> uvcName;
    std::vector<uint8_t> uacName;
    std::vector<uint8_t> eeprom;  // up to its last byte that is not erased (0xFF)

    friend bool operator==(const SimCameraState& a, const SimCameraState& b) {
        return a.usbVersion == b.usbVersion && a.statusGroups == b.statusGroups &&
               a.uvcName == b.uvcName && a.uacName == b.uacName && a.eeprom == b.eeprom;
    }
};

// One request as the simulated camera saw it.
struct SimRequest {
    uint32_t node;  // 2 main unit, 3 naming unit
    uint32_t selector;
    uint32_t direction;  // kGet / kSet
    uint32_t length;
    std::vector<uint8_t> bytes;  // SET: what was sent; GET: what was answered (nothing on failure)
    Status result;
    uint64_t index = 0;  // position among all requests to this camera, from 0
};

// Firmware model of one camera: version and status answers, the two device names, the EEPROM
// write, the packet and block uploads, reboot and factory reset, plus injected faults.
//
// After a reboot, or a successful upgrade once its outcome has been read, the camera leaves
// the bus for the configured away time: it is not listed, every request gives 0x8007048F, and
// a handle opened before stays dead even after it is back (each return starts a new
// generation). The return happens at the first look after the away time has passed, or on
// the clock's timer, whichever comes first.
//
// Thread-safe: requests may come from any thread. The configured delay is spent before the
// camera's lock is taken, so a slow request does not hold up listing.
class SimCamera : public std::enable_shared_from_this<SimCamera> {
  public:
    explicit SimCamera(SimCameraConfig config = {}, std::shared_ptr<SimClock> clock = nullptr);
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    // Handles one extension-unit request as the camera's firmware would. A GET writes at most
    // min(length, control length) bytes and leaves the rest of `data` as it was.
    Status Handle(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                  uint32_t length);
    // The same through a handle opened at `generation`; a stale handle gets 0x8007048F.
    Status HandleFor(uint64_t generation, const ExtensionUnit& unit, uint32_t selector,
                     uint32_t direction, uint8_t* data, uint32_t length);

    // The size of a control, as a driver would query it; 0 when the camera has no such control.
    uint32_t ControlLength(uint32_t node, uint32_t selector) const;

    // ---- Presence ----
    bool present();
    // Generation of a handle opened now, or nothing while the camera is away.
    std::optional<uint64_t> OpenGeneration();
    // The name the camera is listed under: its UVC name as of its last start.
    std::string listedName() const;
    void Unplug();  // leaves the bus until Replug
    void Replug();
    void Reboot();  // as selector 24 does: away for the configured time
    // Brings the camera back when its away time has passed.
    void Update();
    // Called with true on arrival and false on removal, with the camera's lock held: the
    // listener must not call back into the camera.
    void SetPresenceListener(std::function<void(bool present)> listener);

    // ---- ROM bootloader (a camera configured with `recovery` starts in it) ----
    // While in the bootloader the camera is not listed as a camera and every extension-unit
    // request finds it gone.
    bool inRecovery() const;
    // One control request to the bootloader; 0x8007048F once the camera has left it. Injected
    // faults (`fail`, `unplug-after`) count these requests too. After a jump to a loaded
    // program the camera starts as a camera after the away time.
    Status RecoveryControl(const UsbSetup& setup, uint8_t* data);
    std::vector<SimRamWrite> ramWrites() const;
    std::vector<uint8_t> ram(uint32_t address, uint32_t length) const;
    // Called with false when the camera leaves the bootloader.
    void SetRecoveryListener(std::function<void(bool inRecovery)> listener);

    // ---- Write lock (one writer at a time, as a real node's lock) ----
    // Takes the lock for `owner` (an open handle); false while another owner holds it.
    bool LockWrites(const void* owner);
    // Releases it when `owner` holds it.
    void UnlockWrites(const void* owner);
    // Another program streams from it (`inUse`, or within `inUseFor` of the camera's start).
    bool InUse() const;

    // ---- Observation ----
    // Called after every request with what the camera saw, on the requesting thread and
    // without the camera's lock held (a test may act at a chosen request).
    void SetRequestHook(std::function<void(const SimRequest&)> hook);
    std::vector<SimRequest> log() const;
    void ClearLog();
    uint64_t requestCount() const;
    std::vector<uint8_t> eeprom() const;
    std::vector<uint8_t> packetData() const;  // image bytes of the last finished packet upload
    std::vector<uint8_t> blockData() const;   // blocks of the last finished block upload
    uint32_t reboots() const;
    std::string uvcName() const;
    std::string uacName() const;

    SimCameraState state() const;
    // Puts back what the camera stored in an earlier run; it is listed under the stored name.
    void RestoreState(const SimCameraState& state);

    SimCameraConfig config() const;
    // Replaces the configuration; fault counting starts over.
    void SetConfig(SimCameraConfig config);
    SimClock& clock() const { return *clock_; }

  private:
    enum class Poll { None, Packet, Block };

    uint32_t ControlLengthLocked(uint32_t node, uint32_t selector) const;
    Status Dispatch(uint32_t node, uint32_t selector, uint32_t direction, uint8_t* data,
                    uint32_t length, std::vector<uint8_t>& logged);
    Status MainGet(uint32_t selector, std::vector<uint8_t>& answer);
    Status MainSet(uint32_t selector, const uint8_t* data, uint32_t length);
    Status UploadCommand(const uint8_t* data, uint32_t length);
    Status EepromFrame(const uint8_t* data, uint32_t length);
    Status Packet(const uint8_t* data, uint32_t length);
    Status Block(const uint8_t* data, uint32_t length);
    uint8_t NextStatusByte();
    void StartPoll(Poll kind, bool success);
    const SimFault* MatchFault(uint32_t node, uint32_t selector);
    void GoAwayLocked(bool permanent);
    // The return at the end of the away time, on the clock's timer.
    void ScheduleReturnLocked();
    void RefreshLocked();
    void ResetSessionsLocked();
    void ResetNamesLocked();  // the names the camera left the factory with
    std::string ListedNameLocked() const;
    // The configured time every request takes, spent without the lock held.
    void SpendDelay() const;

    std::shared_ptr<SimClock> clock_;
    mutable std::mutex mutex_;
    SimCameraConfig config_;
    SimClock::TimePoint started_;
    std::vector<uint64_t> faultSeen_;  // matching requests so far, per fault
    std::function<void(bool)> listener_;

    // Presence.
    bool inRecovery_ = false;
    SimBootloader bootloader_;
    std::function<void(bool)> recoveryListener_;
    bool away_ = false;
    bool unplugged_ = false;
    SimClock::TimePoint returnAt_{};
    uint64_t generation_ = 0;
    uint32_t reboots_ = 0;
    bool rebootPending_ = false;  // leave the bus once the current request is answered
    bool upgraded_ = false;       // a write succeeded: the next start runs the new firmware

    // Stored in the camera.
    std::vector<uint8_t> uvcName_;
    std::vector<uint8_t> uacName_;
    std::string listedName_;
    SimEeprom eeprom_;

    // Upload sessions (lost on every reboot).
    bool commandStarted_ = false;  // selector 7 start seen; blocks accepted
    bool blocksBroken_ = false;
    std::vector<uint8_t> blocks_;
    std::vector<uint8_t> blockData_;
    bool packetStarted_ = false;
    bool packetBroken_ = false;
    uint32_t packetLength_ = 0;
    uint8_t packetSequence_ = 0;
    std::vector<uint8_t> packets_;
    std::vector<uint8_t> packetData_;
    Poll poll_ = Poll::None;
    std::vector<uint8_t> pollSequence_;
    size_t pollPosition_ = 0;

    uint64_t requests_ = 0;
    std::vector<SimRequest> log_;
    std::function<void(const SimRequest&)> requestHook_;
    const void* writeOwner_ = nullptr;
};

}  // namespace camflash::sim
