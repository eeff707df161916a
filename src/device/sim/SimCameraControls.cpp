/*
 * Decides how long each control is and what reading or writing it does. Dispatch looks up the
 * length, refuses controls that have none, and cuts the transfer to fit. It serves the device
 * names itself and hands main-unit requests to MainGet and MainSet. These work under the lock
 * HandleFor holds and never take the camera off the bus themselves: they set rebootPending_, which
 * HandleFor acts on once the request is logged.
 */
#include <algorithm>

#include "device/ExtensionUnitProtocol.h"
#include "device/sim/SimCamera.h"

// The controls of the two extension units: their sizes, and what a GET answers and a SET does.
namespace camflash::sim {

namespace {

// The usual size of every control the camera has, by (node, selector). The device information
// and EEPROM controls are as long as an EEPROM frame; callers may ask for less.
uint32_t NaturalLength(uint32_t node, uint32_t selector) {
    // On the naming unit only the two name selectors exist.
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

}  // namespace

uint32_t SimCamera::ControlLength(uint32_t node, uint32_t selector) const {
    std::lock_guard lock(mutex_);
    return ControlLengthLocked(node, selector);
}

uint32_t SimCamera::ControlLengthLocked(uint32_t node, uint32_t selector) const {
    // A configured length wins over the usual one; configuring 0 hides a control, since Dispatch
    // then refuses it.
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
            // Names are stored without padding, so the answer is brought to its fixed size with
            // zeros.
            answer.resize(kNameSetLength, 0);
            st = kStatusOk;
        }
        if (st < 0) return st;
        // Only ever grows the answer. With a configured length above the usual one, the copy below
        // would otherwise read past its end.
        answer.resize(std::max<size_t>(answer.size(), control), 0);
        // A control shorter than the caller's buffer fills only its own size.
        const size_t n = std::min<size_t>(length, control);
        // With a control of 8 bytes and a buffer of 64, n is 8 and the other 56 bytes stay as they
        // were. The status returned is st, not the count.
        std::copy_n(answer.begin(), n, data);
        logged.assign(answer.begin(), answer.begin() + static_cast<ptrdiff_t>(n));
        return st;
    }
    if (direction != kSet) return kStatusInvalidParameter;
    // Excess bytes of a SET are dropped without an error.
    const uint32_t used = std::min(length, control);
    if (node == kMainUnit.node) return MainSet(selector, data, used);
    std::vector<uint8_t>& name = selector == kSelectorUvcName ? uvcName_ : uacName_;
    // The name ends at the first zero byte, or at `used` if there is none: 'A' 'B' 0 'C' stores
    // "AB". A leading zero stores an empty name, which ListedNameLocked replaces with the
    // configured one. The listed name follows only when the camera next comes back.
    name.assign(data, std::find(data, data + used, 0));
    return kStatusOk;
}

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
                // Reading the control is what finishes a running write, so this GET changes state.
                const bool complete = eeprom_.Finish();
                answer[0] =
                    config_.completion ? *config_.completion : (complete ? kEepromComplete : 0);
                // Tests the byte answered, not `complete`, so a configured completion value
                // decides: it can make a finished write look failed and keep the camera on the
                // bus, or the reverse. upgraded_ lets GoAwayLocked switch to the configured next
                // version, and rebootPending_ triggers that departure.
                if (answer[0] == kEepromComplete) rebootPending_ = upgraded_ = true;
            }
            return kStatusOk;
        case kSelectorPacket:
            answer.assign(kStatusAnswerSize, 0);
            // Taken anew on each GET, while the status groups after it come straight from the
            // configuration.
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
            // The length has already been cut to the control's, so a control configured shorter
            // than a command is refused here too. The bytes themselves are not examined.
            if (length < kCommandSize) return kStatusInvalidParameter;
            // Restores the names only; EEPROM and versions stay, and no reboot follows.
            ResetNamesLocked();
            return kStatusOk;
        case kSelectorReboot:
            if (length < kCommandSize) return kStatusInvalidParameter;
            // Only a flag, so this SET still succeeds before the camera leaves.
            rebootPending_ = true;
            return kStatusOk;
        default:
            return kStatusInvalidParameter;
    }
}

}  // namespace camflash::sim
