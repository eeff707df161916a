#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "device/RecoveryChannel.h"
#include "device/Status.h"

namespace camflash::sim {

// One RAM write the simulated ROM bootloader accepted.
struct SimRamWrite {
    uint32_t address;
    uint32_t length;
};

// The FX3 ROM bootloader as seen over USB: vendor request 0xA0 writes RAM (host to device),
// reads it back (device to host), and with no data stage jumps to the address. Like the real
// ROM it checks nothing about what is loaded; it refuses only what the silicon would: a
// transfer outside its memory (I-TCM, D-TCM, system RAM) or longer than 4096 bytes, and any
// other request. A jump is taken only to a written word in I-TCM or system RAM; a jump to
// anything else leaves the ROM waiting (a real one would run into nothing).
class SimBootloader {
  public:
    // What a request did.
    struct Outcome {
        Status status = kStatusOk;  // bytes moved, or a refusal
        bool jumped = false;        // a valid jump: the loaded program runs now
    };

    Outcome Control(const UsbSetup& setup, uint8_t* data);

    const std::vector<SimRamWrite>& writes() const { return writes_; }
    std::optional<uint32_t> lastJump() const { return lastJump_; }
    // `length` bytes at `address` as loaded; bytes never written read as 0.
    std::vector<uint8_t> Read(uint32_t address, uint32_t length) const;

  private:
    bool Inside(uint32_t address, uint32_t length) const;

    std::map<uint32_t, uint8_t> ram_;  // written bytes only
    std::vector<SimRamWrite> writes_;
    std::optional<uint32_t> lastJump_;
};

}  // namespace camflash::sim
