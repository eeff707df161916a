#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Ed25519.h"
#include "package/PackageStatus.h"

namespace camflash {

// The package catalog: gzip-compressed JSON of items (one per file, `Id` its name) holding
// blobs. Only the two kinds the policy judges are kept; others (PGP, PKCS#7, ...) are skipped.
inline constexpr int kJcatKindSha256 = 1;
inline constexpr int kJcatKindEd25519 = 9;
// The blob's data is text (a hex digest), not binary.
inline constexpr int kJcatFlagIsUtf8 = 1;

struct JcatItem {
    std::string id;
    std::vector<std::string> sha256;        // lower-case hex digests
    std::vector<Ed25519Signature> ed25519;  // signatures over the file's bytes
};

struct JcatCatalog {
    std::vector<JcatItem> items;

    const JcatItem* Find(const std::string& id) const;
};

// Reads a catalog. Refused with kPackageBadCatalog: not gzip, larger than 1 MiB unpacked,
// not JSON, no `Items` array, an item without a string `Id`, a blob whose `Kind` or `Data` is
// missing, or of a kept kind whose data is not a SHA-256 hex digest / 64 bytes of base64.
PackageResult ReadJcat(const uint8_t* data, size_t size, JcatCatalog& out);

// The catalog as the ecosystem's tools write it (version 0.1), gzip-compressed; every blob is
// dated `unixTime`.
std::vector<uint8_t> WriteJcat(const JcatCatalog& catalog, int64_t unixTime);

// RFC 4648 base64 with padding.
std::string Base64Encode(const uint8_t* data, size_t size);
// False on any character outside the alphabet, a wrong length or padding in the middle.
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out);

}  // namespace camflash
