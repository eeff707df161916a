/*
 * Simulates one camera as a state machine under a single mutex, answering control requests from
 * memory. HandleFor counts each extension-unit request, applies injected faults and the away
 * check, then lets Dispatch route it to the names, the EEPROM or an upload session. Finished
 * uploads queue status bytes; reading a successful final one marks the camera for a reboot,
 * carried out at the end of that same request. Leaving and returning go through GoAwayLocked and
 * RefreshLocked, which, like the other private helpers, need the mutex held. A camera starting in
 * its bootloader takes RecoveryControl requests until it leaves.
 */
#include "device/sim/SimCamera.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "device/ControlPacket.h"
#include "device/ExtensionUnitProtocol.h"

namespace camflash::sim {

namespace {

// Passed by Handle to skip the stale-handle check. Generations count up from 0 by one per
// departure, so a real one does not reach this value.
constexpr uint64_t kAnyGeneration = UINT64_MAX;
// The pseudo unit that the bootloader's requests are counted under for injected faults.
constexpr uint32_t kRomNode = 0xA0;

// The usual size of every control the camera has, by (node, selector). The device information
// and EEPROM controls are as long as an EEPROM frame; callers may ask for less.
uint32_t NaturalLength(uint32_t node, uint32_t selector) {
    // A length of 0 stands for "no such control", which Dispatch refuses.
    if (node == kNamingUnit.node)
        return selector == kSelectorUvcName || selector == kSelectorUacName ? kNameSetLength : 0;
    if (node != kMainUnit.node) return 0;
    switch (selector) {
        case kSelectorDeviceInfo:
        case kSelectorEeprom:
            return kEepromFrameSize;
        case kSelectorUploadCommand:
            return kUploadCommandSize;
        case kSelectorBlock:
            return kBlockSize;
        case kSelectorPacket:
            return kStatusAnswerSize;
        case kSelectorFactoryDefault:
        case kSelectorReboot:
            return kCommandSize;
        default:
            return 0;
    }
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift, since shifting a promoted int left by 24 could reach
    // the sign bit. Bytes 01 02 00 00 give 0x0201, or 513.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string Text(const std::vector<uint8_t>& b) {
    return {b.begin(), b.end()};
}

}  // namespace

// A camera configured for recovery starts with away_ set as well, so listing and extension-unit
// requests treat it as absent without a check of their own. faultSeen_ holds one counter per entry
// of config_.faults, under the same index.
SimCamera::SimCamera(SimCameraConfig config, std::shared_ptr<SimClock> clock)
    : clock_(clock ? std::move(clock) : SimClock::Real()),
      config_(std::move(config)),
      faultSeen_(config_.faults.size(), 0),
      uvcName_(Bytes(config_.name)),
      uacName_(Bytes(config_.uacName)),
      listedName_(config_.name) {
    inRecovery_ = config_.recovery;
    away_ = inRecovery_;
}

bool SimCamera::inRecovery() const {
    std::lock_guard lock(mutex_);
    return inRecovery_;
}

// Sleeps without the lock, then checks the state again under it, because the camera may have left
// the bootloader in the meantime. These requests advance the fault counters but not requests_, and
// they are not written to the log.
Status SimCamera::RecoveryControl(const UsbSetup& setup, uint8_t* data) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = config_.delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard lock(mutex_);
    if (!inRecovery_) return kStatusDeviceNotConnected;
    // The bootloader's requests count for the request faults as requests of a unit of their own.
    if (const SimFault* fault = MatchFault(kRomNode, setup.request)) {
        if (!fault->unplug) return fault->code;
        inRecovery_ = false;
        // The camera counts as away already, so this only marks it unplugged and keeps
        // RefreshLocked from bringing it back.
        GoAwayLocked(true);
        if (recoveryListener_) recoveryListener_(false);
        return kStatusDeviceNotConnected;
    }
    const SimBootloader::Outcome out = bootloader_.Control(setup, data);
    if (out.jumped) {
        // The loaded program starts and enumerates as the camera after the away time.
        inRecovery_ = false;
        // away_ stays set after the jump; with inRecovery_ cleared, RefreshLocked may end the
        // absence once returnAt_ is reached.
        ++generation_;
        returnAt_ = clock_->Now() + config_.awayTime;
        // The timer holds a weak reference so that a pending return does not keep the camera
        // alive. If the camera is gone by then, the callback does nothing.
        std::weak_ptr<SimCamera> self = weak_from_this();
        clock_->CallAt(returnAt_, [self] {
            if (auto camera = self.lock()) camera->Update();
        });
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

Status SimCamera::Handle(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                         uint8_t* data, uint32_t length) {
    return HandleFor(kAnyGeneration, unit, selector, direction, data, length);
}

// The delay is read under the lock and spent without it. After that the whole request, from the
// presence check to the log entry, runs under one hold of the lock, so concurrent requests are
// handled one after another.
Status SimCamera::HandleFor(uint64_t generation, const ExtensionUnit& unit, uint32_t selector,
                            uint32_t direction, uint8_t* data, uint32_t length) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = config_.delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);

    std::unique_lock lock(mutex_);
    RefreshLocked();
    // The index is taken here, before the outcome is known, so failed requests use up a position
    // too.
    SimRequest record{unit.node, selector, direction, length, {}, kStatusOk, requests_++};
    // Matching comes before the checks below, so a request that fails for another reason still
    // advances the fault counters. The order of the branches sets precedence: a missing buffer
    // first, then an unplugging fault, then absence or a stale handle, and an ordinary fault code
    // only for a camera that is reachable.
    const SimFault* fault = MatchFault(unit.node, selector);
    if (length > 0 && !data) {
        record.result = kStatusInvalidParameter;
    } else if (fault && fault->unplug) {
        GoAwayLocked(true);  // also while away after a reboot: it does not come back
        record.result = kStatusDeviceNotConnected;
    } else if (away_ || (generation != kAnyGeneration && generation != generation_)) {
        record.result = kStatusDeviceNotConnected;
    } else if (fault) {
        record.result = fault->code;
    } else {
        record.result = Dispatch(unit.node, selector, direction, data, length, record.bytes);
    }
    // The sent bytes are logged whatever the result; a GET's bytes come from Dispatch and stay
    // empty on failure.
    if (direction == kSet && data) record.bytes.assign(data, data + length);
    const Status result = record.result;
    // The hook is copied because it runs after the unlock, when SetRequestHook may already have
    // replaced the member. It gets its own copy of the record, as the log may change by then.
    const std::function<void(const SimRequest&)> hook = requestHook_;
    if (hook) {
        const SimRequest seen = record;
        log_.push_back(std::move(record));
        // A reboot asked for by this request happens only now, with the answer already in the
        // caller's buffer. It precedes the unlock, so the hook and other threads find the camera
        // away.
        if (rebootPending_) GoAwayLocked(false);
        lock.unlock();
        hook(seen);
        return result;
    }
    log_.push_back(std::move(record));
    if (rebootPending_) GoAwayLocked(false);
    return result;
}

// Taking the lock again as the same owner succeeds, but no count is kept: one UnlockWrites
// releases it however often it was taken.
bool SimCamera::LockWrites(const void* owner) {
    std::lock_guard lock(mutex_);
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

// Counts the request against every fault it matches and returns the first one, in configured
// order, that fires. A node of 0 or an absent selector matches anything. The result points into
// config_, so it is valid only while the lock is held.
const SimFault* SimCamera::MatchFault(uint32_t node, uint32_t selector) {
    const SimFault* hit = nullptr;
    for (size_t i = 0; i < config_.faults.size(); ++i) {
        const SimFault& f = config_.faults[i];
        if ((f.node != 0 && f.node != node) || (f.selector && *f.selector != selector)) continue;
        // k is the number of earlier matches. With index 2, Only fires on the third matching
        // request, and From on the third and all later ones. The loop goes on after a hit so that
        // the remaining faults keep counting.
        const uint64_t k = faultSeen_[i]++;
        const bool fires = f.scope == SimFault::Scope::Every ||
                           (f.scope == SimFault::Scope::Only && k == f.index) ||
                           (f.scope == SimFault::Scope::From && k >= f.index);
        if (fires && !hit) hit = &f;
    }
    return hit;
}

uint32_t SimCamera::ControlLength(uint32_t node, uint32_t selector) const {
    std::lock_guard lock(mutex_);
    return ControlLengthLocked(node, selector);
}

// A configured length wins over the usual one, so it can also add a control the camera lacks or,
// with 0, hide one it has.
uint32_t SimCamera::ControlLengthLocked(uint32_t node, uint32_t selector) const {
    const auto it = config_.controlLengths.find({node, selector});
    return it != config_.controlLengths.end() ? it->second : NaturalLength(node, selector);
}

Status SimCamera::Dispatch(uint32_t node, uint32_t selector, uint32_t direction, uint8_t* data,
                           uint32_t length, std::vector<uint8_t>& logged) {
    const uint32_t control = ControlLengthLocked(node, selector);
    if (control == 0) return kStatusInvalidParameter;

    if (direction == kGet) {
        std::vector<uint8_t> answer;
        Status st = kStatusInvalidParameter;
        if (node == kMainUnit.node) {
            st = MainGet(selector, answer);
        } else {
            answer = selector == kSelectorUvcName ? uvcName_ : uacName_;
            // Names are stored without padding and filled up with zeros for the answer.
            answer.resize(kNameSetLength, 0);
            st = kStatusOk;
        }
        if (st < 0) return st;
        // The answer is grown to the control's size before copying, so a configured size above the
        // usual one reads as trailing zeros instead of running past the vector. With a control of
        // 4 bytes and a buffer of 8, four bytes are copied and the last four stay untouched.
        answer.resize(std::max<size_t>(answer.size(), control), 0);
        // A control shorter than the caller's buffer fills only its own size.
        const size_t n = std::min<size_t>(length, control);
        std::copy_n(answer.begin(), n, data);
        logged.assign(answer.begin(), answer.begin() + static_cast<ptrdiff_t>(n));
        return st;
    }
    if (direction != kSet) return kStatusInvalidParameter;
    // A SET longer than the control is cut to the control's size without an error; the handlers
    // check the shortened length.
    const uint32_t used = std::min(length, control);
    if (node == kMainUnit.node) return MainSet(selector, data, used);
    std::vector<uint8_t>& name = selector == kSelectorUvcName ? uvcName_ : uacName_;
    // The name ends at the first zero byte or at the end of the data, so no terminator is
    // required. A leading zero stores an empty name, for which RefreshLocked lists the configured
    // one.
    name.assign(data, std::find(data, data + used, 0));
    return kStatusOk;
}

// Reads change state here: an EEPROM read during a write finishes that write, and a packet read
// moves the status sequence forward. Polling or logging code must not issue extra reads.
Status SimCamera::MainGet(uint32_t selector, std::vector<uint8_t>& answer) {
    const auto& v = config_.usbVersion;
    switch (selector) {
        case kSelectorDeviceInfo:
            answer.assign(kEepromFrameSize, 0);
            std::copy(v.begin(), v.end(), answer.begin() + kDeviceInfoUsbVersionAt);
            return kStatusOk;
        case kSelectorEeprom:
            // The version answer; while an EEPROM write runs, byte 0 is its completion byte.
            answer.assign(kEepromFrameSize, 0);
            std::copy(v.begin(), v.end(), answer.begin() + kEepromReplyUsbVersionAt);
            if (eeprom_.active()) {
                // Finish runs even when the answer byte is forced by the configuration. The byte
                // that is sent decides: a forced kEepromComplete counts as an upgrade even if
                // Finish reported an incomplete write.
                const bool complete = eeprom_.Finish();
                answer[0] =
                    config_.completion ? *config_.completion : (complete ? kEepromComplete : 0);
                if (answer[0] == kEepromComplete) rebootPending_ = upgraded_ = true;
            }
            return kStatusOk;
        case kSelectorPacket:
            answer.assign(kStatusAnswerSize, 0);
            answer[0] = NextStatusByte();
            std::copy(config_.statusGroups.begin(), config_.statusGroups.end(),
                      answer.begin() + kStatusAnswerGroupsAt);
            return kStatusOk;
        default:
            return kStatusInvalidParameter;
    }
}

Status SimCamera::MainSet(uint32_t selector, const uint8_t* data, uint32_t length) {
    switch (selector) {
        case kSelectorUploadCommand:
            return UploadCommand(data, length);
        case kSelectorBlock:
            return Block(data, length);
        case kSelectorPacket:
            return Packet(data, length);
        case kSelectorEeprom:
            return EepromFrame(data, length);
        case kSelectorFactoryDefault:
            if (length < kCommandSize) return kStatusInvalidParameter;
            // Only the names are reset; EEPROM and versions stay. The listed name follows at the
            // next return to the bus.
            uvcName_ = Bytes(config_.name);
            uacName_ = Bytes(config_.uacName);
            return kStatusOk;
        case kSelectorReboot:
            if (length < kCommandSize) return kStatusInvalidParameter;
            rebootPending_ = true;
            return kStatusOk;
        default:
            return kStatusInvalidParameter;
    }
}

// One command pair serves both uploads. Start opens a block session in either case, and a nonzero
// length also begins an EEPROM write. A start drops earlier blocks and any status sequence not yet
// read to its end.
Status SimCamera::UploadCommand(const uint8_t* data, uint32_t length) {
    if (length < kUploadCommandLengthAt + 4) return kStatusInvalidParameter;
    switch (data[0]) {
        case kUploadCommandStart: {
            // The EEPROM write announces its length; the block upload sends 0.
            const uint32_t total = Le32(data + kUploadCommandLengthAt);
            if (total > SimEeprom::kCapacity) return kStatusInvalidParameter;
            if (total > 0) eeprom_.Begin(total);
            commandStarted_ = true;
            blocksBroken_ = false;
            blocks_.clear();
            poll_ = Poll::None;
            return kStatusOk;
        }
        case kUploadCommandFinish: {
            if (!commandStarted_) return kStatusInvalidParameter;
            commandStarted_ = false;
            blockData_ = std::move(blocks_);
            // A moved-from vector has unspecified contents, so it is cleared explicitly before the
            // next session.
            blocks_.clear();
            // Success needs at least one block and no block of another size than kBlockSize.
            StartPoll(Poll::Block, !blocksBroken_ && !blockData_.empty());
            return kStatusOk;
        }
        default:
            return kStatusInvalidParameter;
    }
}

Status SimCamera::EepromFrame(const uint8_t* data, uint32_t length) {
    if (length < kEepromFrameHeader) return kStatusInvalidParameter;
    const uint16_t count = Le16(data + kEepromFrameLengthAt);
    // The header check above keeps this subtraction from wrapping below zero.
    if (count > length - kEepromFrameHeader) return kStatusInvalidParameter;
    return eeprom_.Write(Le16(data), Le16(data + kEepromFrameAddressAt), data + kEepromFrameHeader,
                         count);
}

// A block of the wrong size is still stored and accepted; it only sets blocksBroken_, which turns
// the result into a failure at the finish command. A block that would exceed the capacity is
// refused and leaves the collected data as it was.
Status SimCamera::Block(const uint8_t* data, uint32_t length) {
    if (!commandStarted_ || blocks_.size() + length > SimEeprom::kCapacity)
        return kStatusInvalidParameter;
    if (length != kBlockSize) blocksBroken_ = true;
    blocks_.insert(blocks_.end(), data, data + length);
    return kStatusOk;
}

Status SimCamera::Packet(const uint8_t* data, uint32_t length) {
    if (length < kControlPacketSize) return kStatusInvalidParameter;
    const ParsedControlPacket packet = ParseControlPacket(data);
    if (packet.kind == ParsedControlPacket::Kind::Start) {
        packetStarted_ = true;
        packetBroken_ = false;
        packetLength_ = packet.imageLength;
        packetSequence_ = 0;
        packets_.clear();
        poll_ = Poll::None;
        return kStatusOk;
    }
    if (packet.kind == ParsedControlPacket::Kind::Finish) {
        if (!packetStarted_) return kStatusInvalidParameter;
        packetStarted_ = false;
        // All announced bytes must have arrived; a short upload fails even when its sequence
        // numbers were right.
        const bool complete = !packetBroken_ && packets_.size() == packetLength_;
        packetData_ = std::move(packets_);
        packets_.clear();
        StartPoll(Poll::Packet, complete);
        return kStatusOk;
    }
    if (!packetStarted_) return kStatusInvalidParameter;
    // A gap, a repeat or data beyond the announced length spoils the upload; the camera
    // still takes the packet and tells at the end.
    if (packet.sequence != packetSequence_) packetBroken_ = true;
    // The expected number follows the packet just received and wraps from 255 to 0. For 0, 1, 3
    // the gap marks the upload broken, and 4 is expected next.
    packetSequence_ = static_cast<uint8_t>(packet.sequence + 1);
    // This cannot go below zero, because no more than `left` bytes are ever appended. Surplus
    // bytes in the packet that completes the image are dropped without spoiling it; only a packet
    // after that does.
    const size_t left = packetLength_ - packets_.size();
    if (left == 0) packetBroken_ = true;
    const size_t n = std::min(left, kPacketPayload);
    packets_.insert(packets_.end(), packet.data, packet.data + n);
    return kStatusOk;
}

// A configured sequence replaces the built-in one and ignores `success`. pollSequence_ is left
// non-empty on each path, which NextStatusByte relies on when it takes size() - 1.
void SimCamera::StartPoll(Poll kind, bool success) {
    poll_ = kind;
    pollPosition_ = 0;
    if (!config_.pollSequence.empty())
        pollSequence_ = config_.pollSequence;
    else if (kind == Poll::Packet)
        pollSequence_ = {3, 4, 5, success ? kPacketStatusDone : kPacketStatusFailed};
    else
        pollSequence_ = {success ? kBlockStatusDoneFirst : kBlockStatusFailedFirst};
}

uint8_t SimCamera::NextStatusByte() {
    if (poll_ == Poll::None) return config_.statusByte;
    // The last entry repeats while it is not final: a packet sequence of 3, 4 answers 3, 4, 4, 4
    // and so on.
    const uint8_t s = pollSequence_[std::min(pollPosition_, pollSequence_.size() - 1)];
    ++pollPosition_;
    const bool packet = poll_ == Poll::Packet;
    const bool final = packet ? (s == kPacketStatusDone || s == kPacketStatusFailed)
                              : (s >= kBlockStatusFailedFirst && s <= kBlockStatusDoneLast);
    // A final byte is given once; later reads get the configured idle byte. Only a successful one
    // schedules the reboot and the version change, so a failed upload leaves the camera on the
    // bus.
    if (final) {
        poll_ = Poll::None;
        if (packet ? s == kPacketStatusDone : s >= kBlockStatusDoneFirst)
            rebootPending_ = upgraded_ = true;
    }
    return s;
}

// Drops unfinished sessions only. The data of the last finished uploads, the names and the EEPROM
// contents survive.
void SimCamera::ResetSessionsLocked() {
    rebootPending_ = false;
    if (eeprom_.active()) eeprom_.Finish();
    commandStarted_ = packetStarted_ = false;
    blocks_.clear();
    packets_.clear();
    poll_ = Poll::None;
}

// When the camera is away already, a permanent departure only adds the unplugged mark, while a
// temporary one changes nothing: the return time, the generation and the reboot count stay, and
// the listener is not called twice.
void SimCamera::GoAwayLocked(bool permanent) {
    if (away_) {
        unplugged_ = unplugged_ || permanent;
        return;
    }
    away_ = true;
    unplugged_ = permanent;
    // Raised on leaving, so handles from before stay refused after the return.
    ++generation_;
    // The new version takes effect at the departure, permanent or not, so no request sees it while
    // the camera is still on the bus.
    if (upgraded_ && config_.nextUsb) config_.usbVersion = *config_.nextUsb;
    upgraded_ = false;
    ResetSessionsLocked();
    if (!permanent) {
        ++reboots_;
        returnAt_ = clock_->Now() + config_.awayTime;
        std::weak_ptr<SimCamera> self = weak_from_this();
        clock_->CallAt(returnAt_, [self] {
            if (auto camera = self.lock()) camera->Update();
        });
    }
    if (listener_) listener_(false);
}

// Safe to call at any moment, because a leftover or early timer finds the conditions unmet and
// returns. With a departure at 100 ms and an away time of 1500 ms, a look at 1599 still finds the
// camera away and one at 1600 brings it back.
void SimCamera::RefreshLocked() {
    if (!away_ || unplugged_ || inRecovery_ || clock_->Now() < returnAt_) return;
    away_ = false;
    listedName_ = uvcName_.empty() ? config_.name : Text(uvcName_);
    if (listener_) listener_(true);
}

// Not const, because looking may itself bring the camera back and call the presence listener.
bool SimCamera::present() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    return !away_;
}

// Presence and generation are read under one lock, so the number belongs to a camera that was on
// the bus at that moment.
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

// Also cuts short the away time of a reboot. A camera still in its bootloader loses the unplugged
// mark but stays away.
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

// Only later changes are reported; the current presence is not announced on registration.
void SimCamera::SetPresenceListener(std::function<void(bool)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

std::vector<SimRequest> SimCamera::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void SimCamera::ClearLog() {
    std::lock_guard lock(mutex_);
    // requests_ is not reset, so indices in the new log continue from the old ones.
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
    // Trailing 0xFF bytes are cut off while inner ones stay: 12 FF 34 FF FF is kept as 12 FF 34. A
    // fully erased bank gives an empty vector.
    size_t used = bank.size();
    while (used > 0 && bank[used - 1] == 0xFF) --used;
    s.eeprom.assign(bank.begin(), bank.begin() + static_cast<ptrdiff_t>(used));
    return s;
}

// The versions go into config_, so they replace the configured ones. The listed name changes at
// once, without a departure or a listener call.
void SimCamera::RestoreState(const SimCameraState& state) {
    std::lock_guard lock(mutex_);
    config_.usbVersion = state.usbVersion;
    config_.statusGroups = state.statusGroups;
    uvcName_ = state.uvcName;
    uacName_ = state.uacName;
    listedName_ = uvcName_.empty() ? config_.name : Text(uvcName_);
    eeprom_.Restore(state.eeprom);
}

SimCameraConfig SimCamera::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

// The versions reported from now on come from the new configuration, while stored names, presence
// and bootloader state stay as they are. The counters must be resized together with the fault
// list, since MatchFault uses one index for both.
void SimCamera::SetConfig(SimCameraConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    faultSeen_.assign(config_.faults.size(), 0);
}

}  // namespace camflash::sim
