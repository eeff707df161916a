#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "device/RecoveryChannel.h"
#include "fx3/RamImage.h"

namespace camflash {

// What a load into the ROM bootloader's RAM came to.
struct RamLoadResult {
    enum class Outcome {
        Loaded,   // every chunk written and read back equal
        Refused,  // a chunk was refused twice (the write or its read-back)
        Differs,  // a chunk read back different twice
        Gone,     // the device left the bus
        Stopped,  // the caller asked to stop between two chunks
    };
    Outcome outcome = Outcome::Loaded;
    uint64_t bytes = 0;    // bytes loaded and confirmed
    uint32_t address = 0;  // the chunk that failed
    Status status = kStatusOk;
    int retries = 0;  // chunks that needed their second try
};

// Loads a checked image into the FX3's RAM through its ROM bootloader (vendor request 0xA0)
// and starts it. Each chunk of at most 4096 bytes is written, read back and compared; a chunk
// that is refused or differs is tried once more, and never skipped.
class RamLoader {
  public:
    static constexpr uint32_t kChunkBytes = 4096;
    static constexpr uint8_t kRequest = 0xA0;
    static constexpr uint32_t kTimeoutMs = 5000;

    // `bytes` is the image file `image` was checked on; both must outlive the loader.
    RamLoader(RecoveryChannel& channel, const std::vector<uint8_t>& bytes, const RamImage& image);

    // `progress` gets the bytes confirmed so far and the total; `stop` is asked before each
    // chunk.
    RamLoadResult Load(const std::function<void(uint64_t done, uint64_t total)>& progress,
                       const std::function<bool()>& stop);

    // Sends the jump to the image's entry point. The device leaves the bootloader at once, so
    // an error from this transfer is expected; the status is returned for the record only.
    Status Jump();

  private:
    // One try at one chunk: write, read back, compare.
    RamLoadResult::Outcome TryChunk(uint32_t address, const uint8_t* data, uint32_t length,
                                    Status& status);

    RecoveryChannel& channel_;
    const std::vector<uint8_t>& bytes_;
    const RamImage& image_;
};

}  // namespace camflash
