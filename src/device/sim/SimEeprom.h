#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/Status.h"

namespace camflash::sim {

// The camera's I2C EEPROM bank and the write session that fills it from frames.
//
// A frame names an EEPROM device, an address within the frame's span and a length. Where the
// bytes land depends on the size of one device, which the image states in its own header
// (its size code: fx3/BootImage.h), so the frame that carries the header (select 0,
// address 0) fixes the layout of the session; frames that come before it wait for it.
// Devices larger than 65536 bytes are written in two spans: select d for the first 65536
// bytes of device d, select d + 4 for the rest.
class SimEeprom {
  public:
    static constexpr size_t kCapacity = 524288;
    static constexpr size_t kMaxFrameData = 2048;
    static constexpr size_t kMaxSpan = 65536;

    SimEeprom();  // erased: every byte 0xFF

    // Starts a write session of `announced` bytes; false (nothing changes) when it cannot fit.
    bool Begin(uint32_t announced);
    bool active() const { return active_; }

    // Stores one frame of the running session. Refuses (kStatusInvalidParameter, nothing
    // stored) a frame outside any session, of length 0 or above 2048, crossing its span, or
    // landing outside the bank.
    Status Write(uint16_t select, uint16_t address, const uint8_t* data, uint16_t length);

    // Ends the session: true when every byte up to the announced length was written in it and
    // the bank starts with a valid boot image header. Frames still waiting for a header are
    // dropped.
    bool Finish();

    const std::vector<uint8_t>& contents() const { return bank_; }
    // Puts back contents kept from an earlier run (the rest erased); ends any session.
    void Restore(const std::vector<uint8_t>& bytes);

    // "CY", image control bit 0 clear, image type 0xB0: the header the EEPROM writer accepts.
    static bool IsBootHeader(const uint8_t* image, size_t length);

  private:
    struct Frame {
        uint16_t select;
        uint16_t address;
        std::vector<uint8_t> data;
    };
    // Image offset of a frame, or nothing when it does not fit its device or the bank.
    std::optional<size_t> Place(uint16_t select, uint16_t address, size_t length) const;
    void Store(size_t offset, const uint8_t* data, size_t length);

    std::vector<uint8_t> bank_;
    std::vector<bool> written_;  // per byte, in the current session
    bool active_ = false;
    bool broken_ = false;  // a waiting frame turned out not to fit
    uint32_t announced_ = 0;
    std::optional<size_t> deviceSize_;
    std::vector<Frame> waiting_;
};

}  // namespace camflash::sim
