#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace camflash {

// SHA-256 (FIPS 180-4), for naming the exact image a camera was given in its history.
class Sha256 {
  public:
    Sha256();
    void Update(const uint8_t* data, size_t length);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

    static std::string Of(const uint8_t* data, size_t length);

  private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};

}  // namespace camflash
