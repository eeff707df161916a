/*
 * Answers control requests the way the FX3 ROM would and keeps what they did. Control rejects
 * malformed requests first, then treats an OUT request without data as a jump, and sends the rest
 * through the region check before bytes go into or come out of the sparse map behind Read.
 */
#include "device/sim/SimBootloader.h"

#include "fx3/RomRules.h"

namespace camflash::sim {

namespace {

constexpr uint8_t kVendorRequest = 0xA0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint32_t kMaxTransfer = 4096;

}  // namespace

bool SimBootloader::Inside(uint32_t address, uint32_t length) const {
    // The end is summed in 64 bits, so a range that starts near 0xFFFFFFFF cannot wrap round to a
    // low address.
    return FxRegionOf(address, uint64_t{address} + length) != nullptr;
}

SimBootloader::Outcome SimBootloader::Control(const UsbSetup& setup, uint8_t* data) {
    Outcome out;
    // The two 16-bit setup fields form one address: value 0x0100 with index 0x4000 gives
    // 0x40000100.
    const uint32_t address = uint32_t{setup.value} | (uint32_t{setup.index} << 16);
    if (setup.request != kVendorRequest ||
        (setup.requestType != kVendorOut && setup.requestType != kVendorIn) ||
        setup.length > kMaxTransfer || (setup.length > 0 && !data)) {
        out.status = kStatusInvalidParameter;
        return out;
    }
    if (setup.requestType == kVendorOut && setup.length == 0) {
        // Recorded even when the jump is not taken; the status stays kStatusOk either way, so only
        // `jumped` tells them apart.
        lastJump_ = address;
        // The ROM's memory map; the jump starts only what was loaded.
        const FxMemoryRegion* region = FxRegionOf(address, uint64_t{address} + 1);
        out.jumped = region && region->executable && address % 4 == 0 && ram_.count(address) != 0;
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
