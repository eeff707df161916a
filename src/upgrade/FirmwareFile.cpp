/*
 * Reads a firmware file once, decides whether it may be written here, and matches a package with a
 * camera. ReadFirmwareFile and JudgeFirmwareBytes fill contents and leave the verdict on readable
 * bytes to Judge; accepted and refusals only read what it stored. FitPackageToCamera stands apart:
 * it works from a manifest and one camera's identity and version, and sends the camera nothing.
 */
#include "upgrade/FirmwareFile.h"

#include <memory>
#include <utility>

#include "package/ModelGuid.h"

namespace camflash {

namespace {

void Judge(FirmwareFile& f, const TrustedKeys& keys) {
    const std::vector<uint8_t>& bytes = f.contents.bytes;
    f.isPackage = LooksLikePackage(bytes.data(), bytes.size());
    if (!f.isPackage) {
        f.trust = JudgeRawImage(keys);
        // A raw file larger than a boot image was read only because a package may be larger.
        if (bytes.size() > kMaxBootImageLength) {
            // Changing the result makes readOk false, so accepted says no and refusals is empty,
            // although trust has been filled.
            f.contents.result = ImageFileContents::Result::TooLarge;
            f.contents.bytes.clear();
            return;
        }
        // Set whatever the policy said, so a caller has to ask accepted before it writes image.
        f.image = std::make_shared<const std::vector<uint8_t>>(f.contents.bytes);
        return;
    }
    f.opened = OpenPackage(bytes.data(), bytes.size(), f.package);
    if (!f.opened.ok()) return;
    f.verdict = CheckPackage(f.package, keys);
    f.trust = f.verdict.trust;
    // Only an accepted package yields bytes to write; for a refused one image stays null.
    if (f.verdict.accepted()) {
        f.image = std::make_shared<const std::vector<uint8_t>>(f.package.image().bytes);
        f.imageName = f.package.image().name;
    }
}

}  // namespace

bool FirmwareFile::accepted() const {
    if (!readOk()) return false;
    if (isPackage) return opened.ok() && verdict.accepted();
    return trust.accepted;
}

std::vector<std::string> FirmwareFile::refusals() const {
    if (!readOk()) return {};
    if (!isPackage) return trust.reasons;
    if (!opened.ok()) return {opened.reason};
    return verdict.reasons;
}

FirmwareFile ReadFirmwareFile(const std::string& path, const TrustedKeys& keys) {
    FirmwareFile f;
    // The larger package limit applies because the kind is known only from the bytes; Judge then
    // holds a raw file to the smaller one.
    f.contents = ReadImageFile(path, kMaxPackageFileSize);
    f.imageName = path;
    if (f.readOk()) {
        Judge(f, keys);
    } else if (f.contents.result == ImageFileContents::Result::TooLarge) {
        // Too large for either; judged as what it would have been, for the words of the refusal.
        f.trust = JudgeRawImage(keys);
    }
    return f;
}

FirmwareFile JudgeFirmwareBytes(std::vector<uint8_t> bytes, const TrustedKeys& keys) {
    FirmwareFile f;
    f.contents.result = ImageFileContents::Result::Ok;
    // The size has to be taken before the move below empties bytes. imageName is left to the
    // caller, except that an accepted package sets its own.
    f.contents.fileSize = bytes.size();
    f.contents.bytes = std::move(bytes);
    Judge(f, keys);
    return f;
}

PackageFit FitPackageToCamera(const Manifest& manifest, const DeviceIdentity& camera,
                              const std::optional<std::string>& usbVersion,
                              const PackageFitOptions& options) {
    if (!camera.hasUsbId()) return PackageFit::UnknownModel;
    if (!manifest.Provides(ModelGuid(camera.vendorId, camera.productId)))
        return PackageFit::OtherModel;
    // Without a comparable version order is empty and the tests for Current and Newer are passed
    // over. For a camera at 1.3.0 and a release 1.2.0 order is above 0, which gives Newer unless
    // allowOlder is set.
    const std::optional<int> order =
        usbVersion ? CompareVersions(*usbVersion, manifest.version) : std::nullopt;
    if (order && *order == 0 && !options.reinstall) return PackageFit::Current;
    if (order && *order > 0 && !options.allowOlder) return PackageFit::Newer;
    // Without a requirement an unread version does not stop the write, as with a raw image.
    if (!manifest.requiresVersion.empty()) {
        const std::optional<bool> meets =
            MeetsRequirement(manifest, usbVersion ? *usbVersion : std::string());
        // No answer counts as unmet, and neither reinstall nor allowOlder lifts a requirement.
        if (!meets || !*meets) return PackageFit::UnmetRequirement;
    }
    return PackageFit::Write;
}

const char* PackageFitReason(PackageFit fit) {
    switch (fit) {
        case PackageFit::Write:
            return "";
        case PackageFit::OtherModel:
            return "firmware for another model";
        case PackageFit::UnknownModel:
            return "the camera's USB vendor and product id are not known, so its model "
                   "cannot be matched";
        case PackageFit::Current:
            return "it already runs the package's release";
        case PackageFit::Newer:
            return "it runs a newer version than the package's release (--allow-older writes it)";
        case PackageFit::UnmetRequirement:
            return "its version does not meet the package's requirement";
    }
    return "";
}

}  // namespace camflash
