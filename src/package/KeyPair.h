#pragma once

#include <string>

#include "crypto/Ed25519.h"
#include "package/PackageStatus.h"

namespace camflash {

// A signing key pair as files the ecosystem's catalog tool also reads and writes: the raw
// 32-byte secret seed in secret.ed25519 (mode 0600) and the raw 32-byte public key in
// public.ed25519, the file to install in the trusted-keys folder.
inline constexpr char kSecretKeyFile[] = "secret.ed25519";
inline constexpr char kPublicKeyFile[] = "public.ed25519";

// Creates `folder` when missing and writes a new key pair into it. Refused with
// kPackageBadInput, nothing written, when either file exists; kPackageWriteFailed when a file
// cannot be made.
PackageResult WriteKeyPair(const std::string& folder, Ed25519Key* publicKey = nullptr);

// Reads a secret key file: exactly 32 bytes, else kPackageBadKeys.
PackageResult ReadSecretKey(const std::string& path, Ed25519Key& out);

}  // namespace camflash
