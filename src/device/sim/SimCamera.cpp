/*
 * Carries each extension-unit request from arrival to log entry. HandleFor waits out the delay,
 * takes the lock, lets a camera that is due come back, picks a fault, and only then passes the
 * request to Dispatch. The result is logged before a pending reboot takes the camera off the bus,
 * and the hook runs last, unlocked. The remaining methods take the same mutex to read or replace
 * state; those ending in Locked, and MatchFault, expect it to be held already.
 */
#include "device/sim/SimCamera.h"

#include <thread>

#include "device/ExtensionUnitProtocol.h"

// The request path (faults, the log, the hook), the names, the write lock, and what a test or
// the state file reads and puts back. Controls, uploads and presence have files of their own.
namespace camflash::sim {

namespace {

constexpr uint64_t kAnyGeneration = UINT64_MAX;

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string Text(const std::vector<uint8_t>& b) {
    return {b.begin(), b.end()};
}

}  // namespace

// Members initialise in declaration order, and config_ is declared before the fault counters and
// names, so these read the stored configuration and not the moved-from parameter.
SimCamera::SimCamera(SimCameraConfig config, std::shared_ptr<SimClock> clock)
    : clock_(clock ? std::move(clock) : SimClock::Real()),
      config_(std::move(config)),
      faultSeen_(config_.faults.size(), 0),
      uvcName_(Bytes(config_.name)),
      uacName_(Bytes(config_.uacName)),
      listedName_(config_.name) {
    started_ = clock_->Now();
    inRecovery_ = config_.recovery;
    // A camera in its bootloader counts as away, so extension-unit requests fail. RecoveryControl
    // relies on this after a jump: it only schedules the return and does not set away_ itself.
    away_ = inRecovery_;
}

void SimCamera::SpendDelay() const {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock because SetConfig may replace the configuration from another
        // thread during the sleep.
        delay = config_.delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

void SimCamera::ResetNamesLocked() {
    uvcName_ = Bytes(config_.name);
    uacName_ = Bytes(config_.uacName);
}

std::string SimCamera::ListedNameLocked() const {
    // An empty stored name falls back to the configured one.
    return uvcName_.empty() ? config_.name : Text(uvcName_);
}

Status SimCamera::Handle(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                         uint8_t* data, uint32_t length) {
    return HandleFor(kAnyGeneration, unit, selector, direction, data, length);
}

Status SimCamera::HandleFor(uint64_t generation, const ExtensionUnit& unit, uint32_t selector,
                            uint32_t direction, uint8_t* data, uint32_t length) {
    SpendDelay();
    std::unique_lock lock(mutex_);
    // Must precede the away_ test, so that the first request after the away time is answered even
    // if the clock's timer has not run yet.
    RefreshLocked();
    SimRequest record{unit.node, selector, direction, length, {}, kStatusOk, requests_++};
    // Matched before any check, so requests that are refused or reach an absent camera still
    // advance the fault counters.
    const SimFault* fault = MatchFault(unit.node, selector);
    if (length > 0 && !data) {
        record.result = kStatusInvalidParameter;
    } else if (fault && fault->unplug) {
        GoAwayLocked(true);  // also while away after a reboot: it does not come back
        record.result = kStatusDeviceNotConnected;
    } else if (away_ || (generation != kAnyGeneration && generation != generation_)) {
        record.result = kStatusDeviceNotConnected;
    } else if (fault) {
        // Dispatch is skipped, so an injected failure leaves the controls' state untouched and a
        // GET logs no bytes.
        record.result = fault->code;
    } else {
        record.result = Dispatch(unit.node, selector, direction, data, length, record.bytes);
    }
    // A SET is logged in full whatever its result, including bytes beyond the control's length
    // that Dispatch ignores.
    if (direction == kSet && data) record.bytes.assign(data, data + length);
    const Status result = record.result;
    // A copy, so the hook can be replaced through SetRequestHook while it is running.
    const std::function<void(const SimRequest&)> hook = requestHook_;
    if (hook) {
        // The log takes the record by move and may change once the lock is released, so the hook
        // gets its own copy.
        const SimRequest seen = record;
        log_.push_back(std::move(record));
        // Done after the result is fixed: the request that caused the reboot still gets its
        // answer, and the next one finds the camera gone.
        if (rebootPending_) GoAwayLocked(false);
        lock.unlock();
        hook(seen);
        return result;
    }
    log_.push_back(std::move(record));
    if (rebootPending_) GoAwayLocked(false);
    return result;
}

bool SimCamera::InUse() const {
    std::lock_guard lock(mutex_);
    return config_.inUse || clock_->Now() < started_ + config_.inUseFor;
}

bool SimCamera::LockWrites(const void* owner) {
    std::lock_guard lock(mutex_);
    // The same owner may lock again, but nothing is counted: one UnlockWrites releases it however
    // often it was taken.
    if (writeOwner_ && writeOwner_ != owner) return false;
    writeOwner_ = owner;
    return true;
}

void SimCamera::UnlockWrites(const void* owner) {
    std::lock_guard lock(mutex_);
    if (writeOwner_ == owner) writeOwner_ = nullptr;
}

void SimCamera::SetRequestHook(std::function<void(const SimRequest&)> hook) {
    std::lock_guard lock(mutex_);
    requestHook_ = std::move(hook);
}

// Returns the first fault in list order that fires, or null. The pointer refers into
// config_.faults, so it is valid only while the lock is held and the configuration stays in place.
const SimFault* SimCamera::MatchFault(uint32_t node, uint32_t selector) {
    const SimFault* hit = nullptr;
    for (size_t i = 0; i < config_.faults.size(); ++i) {
        const SimFault& f = config_.faults[i];
        // Node 0 and an absent selector act as wildcards.
        if ((f.node != 0 && f.node != node) || (f.selector && *f.selector != selector)) continue;
        // Counts every matching fault, even after a hit, so faults listed later keep their own
        // position. With index 2, Only fires on the third matching request, and From on the third
        // and all later ones.
        const uint64_t k = faultSeen_[i]++;
        const bool fires = f.scope == SimFault::Scope::Every ||
                           (f.scope == SimFault::Scope::Only && k == f.index) ||
                           (f.scope == SimFault::Scope::From && k >= f.index);
        if (fires && !hit) hit = &f;
    }
    return hit;
}

std::vector<SimRequest> SimCamera::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void SimCamera::ClearLog() {
    std::lock_guard lock(mutex_);
    // requests_ is left alone, so the index in new entries continues from before.
    log_.clear();
}

uint64_t SimCamera::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<uint8_t> SimCamera::eeprom() const {
    std::lock_guard lock(mutex_);
    return eeprom_.contents();
}

std::vector<uint8_t> SimCamera::packetData() const {
    std::lock_guard lock(mutex_);
    return packetData_;
}

std::vector<uint8_t> SimCamera::blockData() const {
    std::lock_guard lock(mutex_);
    return blockData_;
}

uint32_t SimCamera::reboots() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}

std::string SimCamera::uvcName() const {
    std::lock_guard lock(mutex_);
    return Text(uvcName_);
}

std::string SimCamera::uacName() const {
    std::lock_guard lock(mutex_);
    return Text(uacName_);
}

SimCameraState SimCamera::state() const {
    std::lock_guard lock(mutex_);
    SimCameraState s;
    s.usbVersion = config_.usbVersion;
    s.statusGroups = config_.statusGroups;
    s.uvcName = uvcName_;
    s.uacName = uacName_;
    const std::vector<uint8_t>& bank = eeprom_.contents();
    // Drops only the erased tail: 01 FF 02 FF FF is stored as 01 FF 02, keeping the inner FF.
    size_t used = bank.size();
    while (used > 0 && bank[used - 1] == 0xFF) --used;
    s.eeprom.assign(bank.begin(), bank.begin() + static_cast<ptrdiff_t>(used));
    return s;
}

void SimCamera::RestoreState(const SimCameraState& state) {
    std::lock_guard lock(mutex_);
    // The versions live in the configuration, so a SetConfig after this call overwrites the
    // restored ones.
    config_.usbVersion = state.usbVersion;
    config_.statusGroups = state.statusGroups;
    uvcName_ = state.uvcName;
    uacName_ = state.uacName;
    // Has to follow the assignment of uvcName_, which it reads.
    listedName_ = ListedNameLocked();
    eeprom_.Restore(state.eeprom);
}

SimCameraConfig SimCamera::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void SimCamera::SetConfig(SimCameraConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    // MatchFault indexes both lists in step, so the counters must always have as many entries as
    // the faults. The stored names are not touched; a new configured name reaches them only
    // through a factory reset.
    faultSeen_.assign(config_.faults.size(), 0);
}

}  // namespace camflash::sim
