#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/PackageStatus.h"

namespace camflash {

// What a package's AppStream manifest (<component type="firmware">) says that the flash
// needs; elements it does not know are skipped.
struct Manifest {
    std::string id;
    std::string name;
    std::vector<std::string> guids;  // <provides><firmware type="flashed">, lower case
    std::string version;             // of the first <release>: A.B.C or A.B.C.D
    std::string description;         // the release's description as plain text
    std::string checksumFile;        // <checksum type="sha256" target="content" filename=…>
    std::string checksumSha256;      // its 64 hex digits, lower case
    std::string requiresVersion;     // <requires><firmware compare="ge" version=…/>, or empty

    bool Provides(const std::string& guid) const;
};

// Reads the manifest of a package whose boot image is called `imageName`. Refused with
// kPackageBadManifest and the reason: not well-formed XML (or a document type, which
// manifests never need), a root that is not <component type="firmware">, a missing <id>,
// <provides>, <release>, version or SHA-256 checksum, an empty <provides>, a version or GUID
// not in their forms, a checksum naming another file, a requirement other than
// compare="ge" on a version.
PackageResult ReadManifest(std::string_view xml, const std::string& imageName, Manifest& out);

// The manifest as XML that ReadManifest reads back the same.
std::string WriteManifest(const Manifest& manifest);

// Whether a camera whose USB version is `usbVersion` meets the manifest's <requires>: true
// without a requirement, nullopt when the camera's version is not a version (it did not tell).
std::optional<bool> MeetsRequirement(const Manifest& manifest, std::string_view usbVersion);

// Whether `text` is a release version: 3 or 4 dot-separated numbers of at most 9 digits.
bool IsReleaseVersion(std::string_view text);
// Compares two versions of dot-separated numbers (missing parts count as 0): <0, 0, >0.
// Text that is not such a version compares as nullopt.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

}  // namespace camflash
