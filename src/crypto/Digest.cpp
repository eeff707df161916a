/*
 * Computes SHA-256 and SHA-1 through libgcrypt and writes digests as hex. A Sha256 object owns a
 * library handle for its whole life: Update feeds it piece by piece, and Digest or HexDigest ends
 * the message. The free functions hash one buffer in a single call and keep nothing. Both ways run
 * EnsureGcrypt before they touch the library.
 */
#include "crypto/Digest.h"

#include <gcrypt.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "crypto/GcryptSetup.h"

namespace camflash {

void EnsureGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Nothing here keeps long-lived secrets in memory, so the secure pool is not needed;
        // without this libgcrypt warns about it on systems without mlock rights.
        if (!gcry_check_version(GCRYPT_VERSION)) std::abort();
        // Order matters: the version check above initialises the library, and
        // INITIALIZATION_FINISHED must come last, after the settings.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

struct Sha256::State {
    gcry_md_hd_t handle = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    EnsureGcrypt();
    // Opening a built-in digest only fails when memory is exhausted.
    if (gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0) != 0) std::abort();
}

Sha256::~Sha256() {
    gcry_md_close(state_->handle);
}

void Sha256::Update(const uint8_t* data, size_t length) {
    if (length) gcry_md_write(state_->handle, data, length);
}

std::array<uint8_t, kSha256Bytes> Sha256::Digest() {
    std::array<uint8_t, kSha256Bytes> out{};
    // gcry_md_read finalises the hash, so no Update may follow. The bytes it points to belong to
    // the handle, hence the copy.
    std::memcpy(out.data(), gcry_md_read(state_->handle, GCRY_MD_SHA256), out.size());
    return out;
}

std::string Sha256::HexDigest() {
    const auto digest = Digest();
    return HexOf(digest.data(), digest.size());
}

std::string Sha256::Of(const uint8_t* data, size_t length) {
    const auto digest = Sha256Digest(data, length);
    return HexOf(digest.data(), digest.size());
}

std::array<uint8_t, kSha256Bytes> Sha256Digest(const uint8_t* data, size_t length) {
    EnsureGcrypt();
    std::array<uint8_t, kSha256Bytes> out{};
    // An empty input may come with a null pointer; the library then gets a valid one, of which it
    // reads nothing.
    gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(),
                        length ? static_cast<const void*>(data) : static_cast<const void*>(""),
                        length);
    return out;
}

std::array<uint8_t, kSha1Bytes> Sha1Digest(const uint8_t* data, size_t length) {
    EnsureGcrypt();
    std::array<uint8_t, kSha1Bytes> out{};
    gcry_md_hash_buffer(GCRY_MD_SHA1, out.data(),
                        length ? static_cast<const void*>(data) : static_cast<const void*>(""),
                        length);
    return out;
}

std::string HexOf(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0xA7 gives 'a' (10), then '7'.
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

}  // namespace camflash
