/*
 * Makes an Ed25519 key pair on disk and reads the secret half back. WriteKeyPair checks that both
 * file names are free before it makes the folder, generates the keys or writes a file, so a
 * refusal over an existing file leaves the disk as it was. The secret file is written first, then
 * the public one. ReadSecretKey loads a raw secret file into a key, and failures come back as a
 * PackageResult with a reason.
 */
#include "package/KeyPair.h"

#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/Folder.h"

namespace camflash {

namespace {

std::string Joined(const std::string& folder, const char* name) {
    // An empty folder counts as ending in a slash, so the result is the bare name and not a path
    // at the root.
    const char last = folder.empty() ? '/' : folder.back();
    return (last == '/' || last == '\\' ? folder : folder + "/") + name;
}

bool Exists(const std::string& path) {
    FileReadOptions options;
    options.limit = 64;
    options.followSymlink = false;
    const FileReadResult r = ReadFile(path, options);
    // Only ENOENT means the name is free; a file that is there but cannot be opened still blocks
    // the writing.
    return r.opened || r.error != ENOENT;
}

}  // namespace

PackageResult WriteKeyPair(const std::string& folder, Ed25519Key* publicKey) {
    const std::string secretPath = Joined(folder, kSecretKeyFile);
    const std::string publicPath = Joined(folder, kPublicKeyFile);
    for (const std::string& path : {secretPath, publicPath}) {
        if (Exists(path)) {
            return PackageResult::Refused(kPackageBadInput,
                                          path + " already exists; nothing was written");
        }
    }
    if (const int e = CreateFolders(folder); e != 0) {
        return PackageResult::Refused(kPackageWriteFailed,
                                      "cannot make the folder " + folder + ": " + std::strerror(e));
    }
    Ed25519Key secret{}, pub{};
    if (Ed25519Generate(secret, pub) != kCryptoOk) {
        return PackageResult::Refused(kPackageWriteFailed, "the key pair could not be made");
    }
    const auto text = [](const Ed25519Key& k) {
        return std::string_view(reinterpret_cast<const char*>(k.data()), k.size());
    };
    if (const int e = CreateNewFile(secretPath, text(secret), 0600); e != 0) {
        return PackageResult::Refused(kPackageWriteFailed,
                                      "cannot write " + secretPath + ": " + std::strerror(e));
    }
    if (const int e = CreateNewFile(publicPath, text(pub), 0644); e != 0) {
        return PackageResult::Refused(kPackageWriteFailed,
                                      "cannot write " + publicPath + ": " + std::strerror(e));
    }
    // Set only once both files are written; null means the caller does not want the key.
    if (publicKey) *publicKey = pub;
    return PackageResult::Ok();
}

PackageResult ReadSecretKey(const std::string& path, Ed25519Key& out) {
    FileReadOptions options;
    options.limit = kEd25519KeyBytes;
    const FileReadResult r = ReadFile(path, options);
    // The limit equals the key size, so a longer file shows as TooLarge and a shorter one as Ok
    // with too few bytes.
    if (r.outcome == FileReadResult::Outcome::TooLarge ||
        (r.outcome == FileReadResult::Outcome::Ok && r.bytes.size() != kEd25519KeyBytes)) {
        return PackageResult::Refused(kPackageBadKeys,
                                      "the secret key " + path + " is not exactly 32 bytes");
    }
    if (r.outcome != FileReadResult::Outcome::Ok) {
        return PackageResult::Refused(kPackageBadKeys, "cannot read the secret key " + path + ": " +
                                                           std::strerror(r.error ? r.error : EIO));
    }
    std::memcpy(out.data(), r.bytes.data(), out.size());
    return PackageResult::Ok();
}

}  // namespace camflash
