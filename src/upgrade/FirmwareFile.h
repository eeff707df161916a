#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "package/FirmwarePackage.h"
#include "upgrade/ImageFile.h"

namespace camflash {

// The most a package file may hold on disk: its contents are limited to 2 MiB unpacked, and a
// stored cabinet adds its headers to that.
inline constexpr size_t kMaxPackageFileSize = kMaxPackageUnpacked + (64u << 10);

// A file handed over to be written into cameras, read once: a raw boot image or a firmware
// package, with what this computer's trust policy says about it. What is written is `image`,
// the bytes that were checked, whatever happens to the file afterwards.
struct FirmwareFile {
    ImageFileContents contents;  // the file as read (for a raw image: the image)
    bool isPackage = false;      // it starts with "MSCF", whatever its name

    // A package: whether it opened, what it holds, and every check of it.
    PackageResult opened;
    FirmwarePackage package;
    PackageVerdict verdict;

    // The policy on this file: for a package the verdict's, for a raw image JudgeRawImage's.
    TrustVerdict trust;

    // The bytes to write and the name they go by: the raw file itself (set once it was read,
    // before its boot-image checks), or the package's payload once the package was accepted.
    ImageBytes image;
    std::string imageName;

    bool readOk() const { return contents.result == ImageFileContents::Result::Ok; }
    // Whether the file may be written on this computer, as far as the file itself goes: read,
    // and for a package opened, checked and trusted; for a raw image the policy's word (its
    // boot-image checks are the caller's, as they were before packages).
    bool accepted() const;
    // Every reason it may not be written, in the order found (empty when accepted or unread).
    std::vector<std::string> refusals() const;
    // The key file that signed the image, when a trusted key did.
    const std::string& signedBy() const { return trust.signedBy; }
};

// Reads `path` once and judges it under `keys`. A file too large for a package or, not being a
// package, for a boot image is reported as too large without being read whole.
FirmwareFile ReadFirmwareFile(const std::string& path, const TrustedKeys& keys);
// The same for bytes already read (`name` is what the file is called).
FirmwareFile JudgeFirmwareBytes(std::vector<uint8_t> bytes, const TrustedKeys& keys);

// What a package means for one camera, decided before anything is sent to it.
enum class PackageFit {
    Write,             // its model, and it takes this release
    OtherModel,        // the package does not provide the camera's model
    UnknownModel,      // the camera's USB ids are not known, so its model cannot be matched
    Current,           // it already runs the release (written only with reinstall)
    Newer,             // it runs a newer version than the release (written only with allowOlder)
    UnmetRequirement,  // its version is below the package's requirement, or could not be read
};

struct PackageFitOptions {
    bool reinstall = false;
    bool allowOlder = false;
};

// `usbVersion`: the camera's USB version as read (A.B.C[.D]); nullopt or not a version when it
// could not be read, which only matters where a comparison needs it.
PackageFit FitPackageToCamera(const Manifest& manifest, const DeviceIdentity& camera,
                              const std::optional<std::string>& usbVersion,
                              const PackageFitOptions& options);

// Whether a camera in this state is written.
inline bool WritesCamera(PackageFit fit) {
    return fit == PackageFit::Write;
}

// The reason a camera is not written, as results and history name it ("" for Write).
const char* PackageFitReason(PackageFit fit);

}  // namespace camflash
