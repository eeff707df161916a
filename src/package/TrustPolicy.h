#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Ed25519.h"
#include "package/Jcat.h"
#include "package/PackageStatus.h"

namespace camflash {

inline constexpr char kTrustedKeysVariable[] = "CAMFLASH_TRUSTED_KEYS";
inline constexpr char kKeyFileSuffix[] = ".ed25519";

struct TrustedKey {
    std::string file;  // the key file's name in the folder
    Ed25519Key key{};
};

// The keys this computer trusts. With at least one, only packages signed by one of them are
// written; with none, signatures cannot be judged and are not required.
struct TrustedKeys {
    std::string folder;
    std::vector<TrustedKey> keys;

    bool policyOn() const { return !keys.empty(); }
};

// $CAMFLASH_TRUSTED_KEYS when set and not empty, else the system's folder.
std::string TrustedKeysFolder();

// Loads the `*.ed25519` files of `folder` (a missing folder holds none). Refused with
// kPackageBadKeys, naming the folder or file: a folder or key file that others than its owner
// may write, a key file that is not exactly 32 bytes or cannot be read, a folder that cannot
// be listed. Other files are not keys and are left alone.
PackageResult LoadTrustedKeys(const std::string& folder, TrustedKeys& out);

// One file's signatures as the policy sees them.
struct FileSignature {
    enum class State {
        Trusted,     // a signature verified with the key in `keyFile`
        NotTrusted,  // invalid, or by a key this computer does not trust
        Unjudged,    // no trusted keys here to judge it with
    };
    std::string file;
    State state = State::Unjudged;
    std::string keyFile;
};

struct TrustVerdict {
    bool accepted = false;
    bool policyOn = false;
    std::string folder;
    std::vector<std::string> reasons;       // why it is refused; empty when accepted
    std::vector<FileSignature> signatures;  // every Ed25519 signature of the image and manifest
    std::string signedBy;                   // the key file that signed the image, when trusted
};

// The message that opens every refusal of the policy.
std::string PolicyHeadline(const std::string& folder);

// The policy's verdict on the signatures the catalog holds for `files` (the image first, then
// the manifest): with keys, each must carry a signature that verifies with one of them.
struct SignedFile {
    const std::string* name;
    const std::vector<uint8_t>* bytes;
};
TrustVerdict JudgeSignatures(const std::vector<SignedFile>& files, const JcatCatalog& catalog,
                             const TrustedKeys& keys);

// The policy's verdict on a file to write that is a raw boot image, not a package: accepted
// without keys, refused with them.
TrustVerdict JudgeRawImage(const TrustedKeys& keys);

}  // namespace camflash
