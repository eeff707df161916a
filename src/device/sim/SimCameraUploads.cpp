/*
 * Runs the block and packet uploads as sessions: a start clears what the last one left, data
 * requests append to a buffer, and a finish sets the bytes aside and gives StartPoll the verdict.
 * A wrong block size or packet sequence is only remembered in a flag, so the host learns of it
 * from the bytes NextStatusByte returns. Both uploads share one poll, so starting either drops a
 * verdict not yet read. EEPROM frames go straight to eeprom_, which keeps its own session.
 */
#include <algorithm>

#include "device/ControlPacket.h"
#include "device/ExtensionUnitProtocol.h"
#include "device/sim/SimCamera.h"

// The upload sessions: the EEPROM write, the block and the packet uploads, and the status polls
// that tell their outcome.
namespace camflash::sim {

namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Status SimCamera::UploadCommand(const uint8_t* data, uint32_t length) {
    // Covers the command byte as well as the four-byte length field, so a finish must be as long
    // as a start.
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
            // A moved-from vector holds unspecified contents, so the clear below is what
            // guarantees an empty buffer. A finish without any block counts as failed.
            blockData_ = std::move(blocks_);
            blocks_.clear();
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
    // The check above keeps this unsigned subtraction from wrapping.
    if (count > length - kEepromFrameHeader) return kStatusInvalidParameter;
    return eeprom_.Write(Le16(data), Le16(data + kEepromFrameAddressAt), data + kEepromFrameHeader,
                         count);
}

Status SimCamera::Block(const uint8_t* data, uint32_t length) {
    if (!commandStarted_ || blocks_.size() + length > SimEeprom::kCapacity)
        return kStatusInvalidParameter;
    // A block of another size, even a short last one, is still stored and answered with success;
    // it turns the verdict at the finish.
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
        // Must be worked out before the move below empties packets_.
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
    // Follows the number received and wraps from 255 to 0, so long uploads can reuse numbers.
    packetSequence_ = static_cast<uint8_t>(packet.sequence + 1);
    // Cannot wrap: each packet adds at most what is left, so packets_ never outgrows
    // packetLength_, and padding in the last packet is dropped.
    const size_t left = packetLength_ - packets_.size();
    if (left == 0) packetBroken_ = true;
    const size_t n = std::min(left, kPacketPayload);
    packets_.insert(packets_.end(), packet.data, packet.data + n);
    return kStatusOk;
}

// A configured sequence replaces the real verdict: `success` is then ignored, and the scripted
// bytes decide the outcome.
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
    // StartPoll never leaves the sequence empty, so size() - 1 is valid. Past the end the last
    // byte repeats, so a script without a final byte keeps the poll open.
    const uint8_t s = pollSequence_[std::min(pollPosition_, pollSequence_.size() - 1)];
    ++pollPosition_;
    const bool packet = poll_ == Poll::Packet;
    const bool final = packet ? (s == kPacketStatusDone || s == kPacketStatusFailed)
                              : (s >= kBlockStatusFailedFirst && s <= kBlockStatusDoneLast);
    // The final byte ends the poll as it is read. After a good packet upload four reads give 3, 4,
    // 5 and done; the fifth gives the configured idle byte.
    if (final) {
        poll_ = Poll::None;
        if (packet ? s == kPacketStatusDone : s >= kBlockStatusDoneFirst)
            rebootPending_ = upgraded_ = true;
    }
    return s;
}

void SimCamera::ResetSessionsLocked() {
    rebootPending_ = false;
    // The result is dropped, and bytes already written stay in the bank.
    if (eeprom_.active()) eeprom_.Finish();
    commandStarted_ = packetStarted_ = false;
    blocks_.clear();
    packets_.clear();
    poll_ = Poll::None;
}

}  // namespace camflash::sim
