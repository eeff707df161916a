#include "device/sim/SimCamera.h"

// Presence on the bus: leaving it after a reboot or an upgrade, coming back, unplugging, and
// the ROM bootloader a camera may start in.
namespace camflash::sim {

namespace {

// The pseudo unit that the bootloader's requests are counted under for injected faults.
constexpr uint32_t kRomNode = 0xA0;

}  // namespace

bool SimCamera::inRecovery() const {
    std::lock_guard lock(mutex_);
    return inRecovery_;
}

Status SimCamera::RecoveryControl(const UsbSetup& setup, uint8_t* data) {
    SpendDelay();
    std::lock_guard lock(mutex_);
    if (!inRecovery_) return kStatusDeviceNotConnected;
    // The bootloader's requests count for the request faults as requests of a unit of their own.
    if (const SimFault* fault = MatchFault(kRomNode, setup.request)) {
        if (!fault->unplug) return fault->code;
        inRecovery_ = false;
        GoAwayLocked(true);
        if (recoveryListener_) recoveryListener_(false);
        return kStatusDeviceNotConnected;
    }
    const SimBootloader::Outcome out = bootloader_.Control(setup, data);
    if (out.jumped) {
        // The loaded program starts and enumerates as the camera after the away time.
        inRecovery_ = false;
        ++generation_;
        ScheduleReturnLocked();
        if (recoveryListener_) recoveryListener_(false);
    }
    return out.status;
}

std::vector<SimRamWrite> SimCamera::ramWrites() const {
    std::lock_guard lock(mutex_);
    return bootloader_.writes();
}

std::vector<uint8_t> SimCamera::ram(uint32_t address, uint32_t length) const {
    std::lock_guard lock(mutex_);
    return bootloader_.Read(address, length);
}

void SimCamera::SetRecoveryListener(std::function<void(bool)> listener) {
    std::lock_guard lock(mutex_);
    recoveryListener_ = std::move(listener);
}

void SimCamera::ScheduleReturnLocked() {
    returnAt_ = clock_->Now() + config_.awayTime;
    std::weak_ptr<SimCamera> self = weak_from_this();
    clock_->CallAt(returnAt_, [self] {
        if (auto camera = self.lock()) camera->Update();
    });
}

void SimCamera::GoAwayLocked(bool permanent) {
    if (away_) {
        unplugged_ = unplugged_ || permanent;
        return;
    }
    away_ = true;
    unplugged_ = permanent;
    ++generation_;
    if (upgraded_ && config_.nextUsb) config_.usbVersion = *config_.nextUsb;
    upgraded_ = false;
    ResetSessionsLocked();
    if (!permanent) {
        ++reboots_;
        ScheduleReturnLocked();
    }
    if (listener_) listener_(false);
}

void SimCamera::RefreshLocked() {
    if (!away_ || unplugged_ || inRecovery_ || clock_->Now() < returnAt_) return;
    away_ = false;
    listedName_ = ListedNameLocked();
    if (listener_) listener_(true);
}

bool SimCamera::present() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    return !away_;
}

std::optional<uint64_t> SimCamera::OpenGeneration() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    if (away_) return std::nullopt;
    return generation_;
}

std::string SimCamera::listedName() const {
    std::lock_guard lock(mutex_);
    return listedName_;
}

void SimCamera::Unplug() {
    std::lock_guard lock(mutex_);
    GoAwayLocked(true);
}

void SimCamera::Replug() {
    std::lock_guard lock(mutex_);
    if (!away_) return;
    unplugged_ = false;
    returnAt_ = clock_->Now();
    RefreshLocked();
}

void SimCamera::Reboot() {
    std::lock_guard lock(mutex_);
    GoAwayLocked(false);
}

void SimCamera::Update() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
}

void SimCamera::SetPresenceListener(std::function<void(bool)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace camflash::sim
