#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace camflash {

inline constexpr size_t kSha256Bytes = 32;
inline constexpr size_t kSha1Bytes = 20;

// SHA-256 (FIPS 180-4): names the exact image a camera was given in its history, and checks
// the files of a firmware package.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const uint8_t* data, size_t length);
    std::array<uint8_t, kSha256Bytes> Digest();
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

    static std::string Of(const uint8_t* data, size_t length);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

std::array<uint8_t, kSha256Bytes> Sha256Digest(const uint8_t* data, size_t length);
// Name-based UUIDs (version 5) hash with SHA-1; nothing here trusts it for integrity.
std::array<uint8_t, kSha1Bytes> Sha1Digest(const uint8_t* data, size_t length);

// Lower-case hex of `length` bytes.
std::string HexOf(const uint8_t* data, size_t length);

}  // namespace camflash
