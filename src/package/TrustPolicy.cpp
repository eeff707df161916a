/*
 * Loads the keys this computer trusts and judges signatures by them. LoadTrustedKeys builds a
 * TrustedKeys from a folder, and whether it holds any key decides if the policy is on.
 * JudgeSignatures checks each file's catalog signatures against those keys, and JudgeRawImage
 * covers an image that has none. Both collect reasons, and a verdict is accepted exactly when
 * there are none.
 */
#include "package/TrustPolicy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/File.h"
#include "platform/Folder.h"

namespace camflash {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first, since the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// A catalog id may carry the folder it was signed in; the cabinet's names never do.
std::string BaseName(const std::string& id) {
    // Both kinds of slash count, so "build\fw.bin" and "build/fw.bin" both give "fw.bin".
    const size_t slash = id.find_last_of("/\\");
    return slash == std::string::npos ? id : id.substr(slash + 1);
}

PackageResult BadKeys(std::string why) {
    return PackageResult::Refused(kPackageBadKeys, std::move(why));
}

}  // namespace

std::string TrustedKeysFolder() {
    const char* set = std::getenv(kTrustedKeysVariable);
    if (set && *set) return set;
    return SystemTrustedKeysFolder();
}

PackageResult LoadTrustedKeys(const std::string& folder, TrustedKeys& out) {
    TrustedKeys loaded;
    loaded.folder = folder;
    const FolderListing listing = ListFolder(folder);
    // A missing folder is a success with no keys, which leaves the policy off; the folder's name
    // is still passed on for the verdict.
    if (listing.error == ENOENT) {
        out = std::move(loaded);
        return PackageResult::Ok();
    }
    if (listing.error != 0) {
        return BadKeys("the trusted-keys folder " + folder +
                       " cannot be read: " + std::strerror(listing.error));
    }
    // Checked before any key is read, because whoever can write to the folder could add a key of
    // their own.
    if (listing.info.othersMayWrite) {
        return BadKeys("the trusted-keys folder " + folder +
                       " may be written by others than its owner");
    }
    for (const std::string& name : listing.names) {
        // From here on, one bad key refuses the whole load. If it were skipped instead, a folder
        // holding just that key would load as empty and turn the policy off.
        if (!EndsWith(name, kKeyFileSuffix)) continue;
        const std::string path = Joined(folder, name);
        FileReadOptions options;
        options.limit = kEd25519KeyBytes;
        const FileReadResult read = ReadFile(path, options);
        // Comes before the size and read checks, so a key file open to others is refused for that
        // reason whatever it contains.
        if (read.opened && read.info.othersMayWrite) {
            return BadKeys("the trusted key " + path + " may be written by others than its owner");
        }
        if (read.outcome == FileReadResult::Outcome::TooLarge ||
            (read.outcome == FileReadResult::Outcome::Ok &&
             read.bytes.size() != kEd25519KeyBytes)) {
            return BadKeys("the trusted key " + path + " is not exactly 32 bytes");
        }
        if (read.outcome != FileReadResult::Outcome::Ok) {
            // EIO stands in when no error number was recorded, as strerror(0) would describe a
            // success.
            return BadKeys("the trusted key " + path +
                           " cannot be read: " + std::strerror(read.error ? read.error : EIO));
        }
        TrustedKey key;
        key.file = name;
        std::memcpy(key.key.data(), read.bytes.data(), key.key.size());
        loaded.keys.push_back(key);
    }
    // `out` is replaced only here and for a missing folder, so a refusal leaves it unchanged.
    out = std::move(loaded);
    return PackageResult::Ok();
}

std::string PolicyHeadline(const std::string& folder) {
    return "this computer accepts only firmware packages signed by a key in " + folder;
}

TrustVerdict JudgeSignatures(const std::vector<SignedFile>& files, const JcatCatalog& catalog,
                             const TrustedKeys& keys) {
    TrustVerdict v;
    v.policyOn = keys.policyOn();
    v.folder = keys.folder;
    std::vector<std::string> faults;
    // The order of `files` matters: index 0 must be the image, because `signedBy` is taken from it
    // alone. The name and bytes pointers must not be null.
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string& name = *files[f].name;
        const std::vector<uint8_t>& bytes = *files[f].bytes;
        bool trusted = false;
        size_t count = 0;
        // Several items may share a base name, so the search goes on after a match and `count`
        // adds up the signatures of all of them.
        for (const JcatItem& item : catalog.items) {
            if (BaseName(item.id) != name) continue;
            for (const Ed25519Signature& sig : item.ed25519) {
                ++count;
                FileSignature s;
                s.file = name;
                s.state =
                    v.policyOn ? FileSignature::State::NotTrusted : FileSignature::State::Unjudged;
                // Without keys this loop does not run and the state stays Unjudged. With keys, the
                // first one that verifies is recorded and the rest are not tried.
                for (const TrustedKey& key : keys.keys) {
                    if (Ed25519Verify(key.key, bytes.data(), bytes.size(), sig) == kCryptoOk) {
                        s.state = FileSignature::State::Trusted;
                        s.keyFile = key.file;
                        break;
                    }
                }
                if (s.state == FileSignature::State::Trusted) {
                    if (f == 0 && v.signedBy.empty()) v.signedBy = s.keyFile;
                    // One trusted signature is enough for a file; others that fail are still
                    // listed but cause no fault.
                    trusted = true;
                }
                v.signatures.push_back(std::move(s));
            }
        }
        if (!v.policyOn || trusted) continue;
        faults.push_back(count == 0 ? name + " is not signed"
                                    : name +
                                          " is signed only by a key this computer does not "
                                          "trust, or the signature is invalid");
    }
    if (!faults.empty()) {
        v.reasons.push_back(PolicyHeadline(keys.folder));
        v.reasons.insert(v.reasons.end(), faults.begin(), faults.end());
        // The image may have verified while the manifest did not; a refused package must not name
        // a signer, though its signatures stay listed with their own states.
        v.signedBy.clear();
    }
    v.accepted = v.reasons.empty();
    return v;
}

TrustVerdict JudgeRawImage(const TrustedKeys& keys) {
    TrustVerdict v;
    v.policyOn = keys.policyOn();
    v.folder = keys.folder;
    if (v.policyOn) {
        v.reasons.push_back(PolicyHeadline(keys.folder));
        v.reasons.push_back("a raw boot image carries no signature");
    }
    v.accepted = v.reasons.empty();
    return v;
}

}  // namespace camflash
