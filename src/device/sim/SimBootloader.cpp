/*
 * Models a bootloader's memory as a sparse map of written bytes behind one entry point. Control
 * rebuilds the address from the setup fields, rejects malformed requests, takes a host-to-device
 * request without data as a jump, and turns the rest into writes or reads inside the known
 * regions. Its outcome tells the caller whether a loaded program now runs.
 */
#include "device/sim/SimBootloader.h"

namespace camflash::sim {

namespace {

constexpr uint8_t kVendorRequest = 0xA0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint32_t kMaxTransfer = 4096;

struct Region {
    uint32_t first, last;
    bool executable;
};
constexpr Region kRegions[] = {
    {0x00000000u, 0x00003FFFu, true},   // I-TCM
    {0x10000000u, 0x10001FFFu, false},  // D-TCM
    {0x40000000u, 0x4007FFFFu, true},   // system RAM
};

}  // namespace

bool SimBootloader::Inside(uint32_t address, uint32_t length) const {
    // The sum is 64 bits wide so that a range near the top of the address space cannot wrap:
    // 0xFFFFFFF0 plus 0x20 gives 0x100000010, not 0x10. The range must fit within a single region.
    const uint64_t end = uint64_t{address} + length;  // one past the last byte
    for (const Region& r : kRegions)
        if (address >= r.first && end <= uint64_t{r.last} + 1) return true;
    return false;
}

SimBootloader::Outcome SimBootloader::Control(const UsbSetup& setup, uint8_t* data) {
    Outcome out;
    // Value 0x1000 with index 0x4000 makes 0x40001000.
    const uint32_t address = uint32_t{setup.value} | (uint32_t{setup.index} << 16);
    if (setup.request != kVendorRequest ||
        (setup.requestType != kVendorOut && setup.requestType != kVendorIn) ||
        setup.length > kMaxTransfer || (setup.length > 0 && !data)) {
        out.status = kStatusInvalidParameter;
        return out;
    }
    if (setup.requestType == kVendorOut && setup.length == 0) {
        // Recorded even when the jump is not taken; the status is kStatusOk then too, so only
        // `jumped` tells the difference.
        lastJump_ = address;
        bool executable = false;
        for (const Region& r : kRegions)
            executable = executable || (r.executable && address >= r.first && address <= r.last);
        out.jumped = executable && address % 4 == 0 && ram_.count(address) != 0;
        return out;
    }
    if (!Inside(address, setup.length)) {
        out.status = kStatusInvalidParameter;
        return out;
    }
    if (setup.requestType == kVendorOut) {
        for (uint32_t i = 0; i < setup.length; ++i) ram_[address + i] = data[i];
        writes_.push_back({address, setup.length});
    } else {
        const std::vector<uint8_t> bytes = Read(address, setup.length);
        for (uint32_t i = 0; i < setup.length; ++i) data[i] = bytes[i];
    }
    out.status = static_cast<Status>(setup.length);
    return out;
}

std::vector<uint8_t> SimBootloader::Read(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> bytes(length, 0);
    for (uint32_t i = 0; i < length; ++i) {
        const auto it = ram_.find(address + i);
        if (it != ram_.end()) bytes[i] = it->second;
    }
    return bytes;
}

}  // namespace camflash::sim
