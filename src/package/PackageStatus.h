#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace camflash {

// Why a firmware package, its trust or its making was refused. Negative = refused; each comes
// with a reason text naming what was found, for the front ends to show as it is.
using PackageStatus = int32_t;
inline constexpr PackageStatus kPackageOk = 0;
inline constexpr PackageStatus kPackageNotCabinet = -1;      // unreadable or not a cabinet
inline constexpr PackageStatus kPackageBadName = -2;         // folder part, "..", control, ...
inline constexpr PackageStatus kPackageUnexpectedFile = -3;  // neither image, manifest, catalog
inline constexpr PackageStatus kPackageTooManyFiles = -4;
inline constexpr PackageStatus kPackageTooLarge = -5;   // payload or whole contents too large
inline constexpr PackageStatus kPackageFileCount = -6;  // not one image / manifest, 2 catalogs
inline constexpr PackageStatus kPackageBadManifest = -7;
inline constexpr PackageStatus kPackageBadCatalog = -8;
inline constexpr PackageStatus kPackageChecksumMismatch = -9;
inline constexpr PackageStatus kPackageBadImage = -10;   // the payload fails the image checks
inline constexpr PackageStatus kPackageUntrusted = -11;  // the trust policy refuses it
inline constexpr PackageStatus kPackageBadKeys = -12;    // the keys folder or a key refused
inline constexpr PackageStatus kPackageBadInput = -13;   // pack: options that make no package
inline constexpr PackageStatus kPackageWriteFailed = -14;

// A status with the reason that goes with it.
struct PackageResult {
    PackageStatus status = kPackageOk;
    std::string reason;

    bool ok() const { return status == kPackageOk; }
    static PackageResult Ok() { return {}; }
    static PackageResult Refused(PackageStatus s, std::string why) { return {s, std::move(why)}; }
};

}  // namespace camflash
