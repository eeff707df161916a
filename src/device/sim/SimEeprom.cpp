/*
 * Models how a boot image reaches the EEPROM bank frame by frame. Begin clears the per-byte marks,
 * Write finds each frame's offset through Place and copies it in with Store, and Finish judges the
 * session by the marks and the header in the bank. Nothing is rolled back: a failed session leaves
 * its bytes in place, and Begin does not erase older ones.
 */
#include "device/sim/SimEeprom.h"

#include <algorithm>

#include "fx3/EepromImageCheck.h"

namespace camflash::sim {

SimEeprom::SimEeprom() : bank_(kCapacity, 0xFF), written_(kCapacity, false) {}

bool SimEeprom::IsBootHeader(const uint8_t* image, size_t length) {
    return CheckBootImage(image, length, nullptr) == kImageOk;
}

bool SimEeprom::Begin(uint32_t announced) {
    if (announced > kCapacity) return false;
    active_ = true;
    broken_ = false;
    announced_ = announced;
    deviceSize_.reset();
    waiting_.clear();
    std::fill(written_.begin(), written_.end(), false);
    return true;
}

// Needs deviceSize_ to be set, since it is read without a check.
std::optional<size_t> SimEeprom::Place(uint16_t select, uint16_t address, size_t length) const {
    const size_t device = *deviceSize_;
    size_t base = 0;
    size_t span = device;
    if (device > kMaxSpan) {
        // Two spans per device: selects 0..3 the low halves, 4..7 the high halves.
        if (select >= 8) return std::nullopt;
        // With devices of 131072 bytes, select 5 is the high half of device 1: 1 * 131072 + 65536
        // = 196608.
        base = (select & 3u) * device + ((select & 4u) ? kMaxSpan : 0);
        span = kMaxSpan;
    } else {
        base = static_cast<size_t>(select) * device;
    }
    if (address + length > span || base + address + length > kCapacity) return std::nullopt;
    return base + address;
}

void SimEeprom::Store(size_t offset, const uint8_t* data, size_t length) {
    std::copy(data, data + length, bank_.begin() + static_cast<ptrdiff_t>(offset));
    std::fill_n(written_.begin() + static_cast<ptrdiff_t>(offset), length, true);
}

Status SimEeprom::Write(uint16_t select, uint16_t address, const uint8_t* data, uint16_t length) {
    // The sum is taken as int, so it cannot wrap at 16 bits.
    if (!active_ || length == 0 || length > kMaxFrameData || address + length > kMaxSpan)
        return kStatusInvalidParameter;
    // The size code is the third byte, so a shorter first frame cannot fix the layout and waits
    // too.
    if (!deviceSize_ && select == 0 && address == 0 && length >= 3) {
        deviceSize_ = EepromDeviceSize(data[2]);
        for (const Frame& f : waiting_) {
            const auto at = Place(f.select, f.address, f.data.size());
            if (at)
                Store(*at, f.data.data(), f.data.size());
            else
                broken_ = true;
        }
        waiting_.clear();
    }
    if (!deviceSize_) {
        waiting_.push_back(Frame{select, address, std::vector<uint8_t>(data, data + length)});
        return kStatusOk;
    }
    const auto at = Place(select, address, length);
    // Refused directly, without setting broken_, so the session can still succeed.
    if (!at) return kStatusInvalidParameter;
    Store(*at, data, length);
    return kStatusOk;
}

void SimEeprom::Restore(const std::vector<uint8_t>& bytes) {
    bank_.assign(kCapacity, 0xFF);
    std::copy_n(bytes.begin(), std::min(bytes.size(), kCapacity), bank_.begin());
    active_ = false;
    waiting_.clear();
}

bool SimEeprom::Finish() {
    // Begin capped announced_ at the bank's size, so the range stays inside written_.
    const bool complete =
        active_ && !broken_ && announced_ > 0 &&
        std::all_of(written_.begin(), written_.begin() + announced_, [](bool b) { return b; });
    active_ = false;
    waiting_.clear();
    return complete && IsBootHeader(bank_.data(), bank_.size());
}

}  // namespace camflash::sim
