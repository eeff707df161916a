#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fx3/BootImage.h"
#include "package/Cabinet.h"
#include "package/Jcat.h"
#include "package/Manifest.h"
#include "package/PackageStatus.h"
#include "package/TrustPolicy.h"

namespace camflash {

// The rules of a firmware package's cabinet.
inline constexpr size_t kMaxPackageFiles = 16;
inline constexpr uint64_t kMaxPackageUnpacked = 2u << 20;
inline constexpr size_t kMaxPackagePayload = kMaxBootImageLength;

// One file's digest in the catalog against the file's bytes.
struct DigestCheck {
    std::string file;
    bool matches = false;
};

// An opened package: its files as the cabinet holds them, which is which, and what the
// manifest and the catalog say. Opening judges no checksum or signature; CheckPackage does.
struct FirmwarePackage {
    std::vector<CabinetFile> files;
    size_t imageIndex = 0;
    size_t manifestIndex = 0;
    std::optional<size_t> catalogIndex;
    Manifest manifest;
    JcatCatalog catalog;  // empty without a catalog file

    const CabinetFile& image() const { return files[imageIndex]; }
    const CabinetFile& manifestFile() const { return files[manifestIndex]; }
};

// Whether the file starts like a package ("MSCF"), whatever its name.
bool LooksLikePackage(const uint8_t* data, size_t size);

// Why `name` may not be a file of a package, or empty: a control character, an absolute
// path, a ".." part, a folder part.
std::string FileNameFault(const std::string& name);

// Reads a package: a cabinet of at most 16 files and 2 MiB unpacked, holding plain names
// only, exactly one *.img of at most 524288 bytes, exactly one *.metainfo.xml, at most one
// *.jcat and nothing else; a manifest that ReadManifest accepts for that image; a catalog
// that ReadJcat accepts.
PackageResult OpenPackage(const uint8_t* data, size_t size, FirmwarePackage& out);

// Everything this computer decides about an opened package before any camera is chosen.
struct PackageVerdict {
    PackageStatus status = kPackageOk;  // the first refusal, or kPackageOk
    std::vector<std::string> reasons;   // every refusal, in the order found
    std::string imageSha256;
    bool manifestChecksumMatches = false;
    std::vector<DigestCheck> catalogDigests;  // every SHA-256 entry for a file of the package
    std::vector<std::string> imageProblems;   // the boot-image check's faults of the payload
    TrustVerdict trust;

    bool accepted() const { return status == kPackageOk; }
};

// The manifest's checksum, the catalog's SHA-256 entries, the payload's boot-image checks and
// the trust policy of `keys`, all of them, so a report can list every reason.
PackageVerdict CheckPackage(const FirmwarePackage& package, const TrustedKeys& keys);

// What `pack` makes: a package of one boot image, its manifest and a catalog with each file's
// SHA-256 and, with a secret key, its Ed25519 signature.
struct PackOptions {
    std::vector<uint8_t> image;
    std::string imageName = "firmware.img";             // named in the cabinet; must end in ".img"
    std::string version;                                // A.B.C or A.B.C.D
    std::vector<std::pair<uint16_t, uint16_t>> models;  // USB vendor and product ids
    std::string requiresVersion;                        // optional
    std::string id;                                     // default: from the first model
    std::string name;
    std::string description;
    std::optional<Ed25519Key> secret;
    int64_t unixTime = 0;  // dates the cabinet's files and the catalog's blobs
};

// The package as bytes. Refused with kPackageBadInput (a version, requirement, model list
// or name that would not read back) or kPackageBadImage (the image fails today's checks);
// what is made is opened and checked again before it is handed back.
PackageResult BuildPackage(const PackOptions& options, std::vector<uint8_t>& out);

}  // namespace camflash
