#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace camflash {

// Ed25519 (RFC 8032) on raw keys: a 32-byte public key, a 32-byte secret seed, 64-byte
// signatures, the forms the package catalog and its key files use.
inline constexpr size_t kEd25519KeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;
using Ed25519Key = std::array<uint8_t, kEd25519KeyBytes>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureBytes>;

using CryptoStatus = int32_t;
inline constexpr CryptoStatus kCryptoOk = 0;
inline constexpr CryptoStatus kCryptoFailed = -1;        // the library refused the operation
inline constexpr CryptoStatus kCryptoBadSignature = -2;  // verified, and it does not match

// kCryptoOk when `signature` is `message` signed by the secret key of `publicKey`.
CryptoStatus Ed25519Verify(const Ed25519Key& publicKey, const uint8_t* message, size_t length,
                           const Ed25519Signature& signature);
CryptoStatus Ed25519Sign(const Ed25519Key& secret, const uint8_t* message, size_t length,
                         Ed25519Signature& signature);
CryptoStatus Ed25519PublicKeyOf(const Ed25519Key& secret, Ed25519Key& publicKey);
// A new key pair, its seed from the operating system's random generator.
CryptoStatus Ed25519Generate(Ed25519Key& secret, Ed25519Key& publicKey);

}  // namespace camflash
