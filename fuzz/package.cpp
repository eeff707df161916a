// Feeds arbitrary files to the firmware package reader, and the same bytes to the manifest and
// catalog readers on their own. Beyond not crashing, whatever opens must keep the package's
// rules: at most 16 plain-named files, one image within the payload limit, a manifest with
// what the flash needs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/FirmwarePackage.h"

using namespace camflash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FirmwarePackage p;
    if (OpenPackage(data, size, p).ok()) {
        if (p.files.size() > kMaxPackageFiles || p.image().bytes.size() > kMaxPackagePayload) {
            std::abort();
        }
        for (const CabinetFile& f : p.files) {
            if (!FileNameFault(f.name).empty()) std::abort();
        }
        if (p.manifest.id.empty() || p.manifest.guids.empty() ||
            !IsReleaseVersion(p.manifest.version) || p.manifest.checksumFile != p.image().name) {
            std::abort();
        }
        const PackageVerdict v = CheckPackage(p, TrustedKeys{});
        if (v.accepted() != v.reasons.empty()) std::abort();
    }
    Manifest m;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ReadManifest(text, "fw.img", m).ok() && (m.id.empty() || m.checksumFile != "fw.img")) {
        std::abort();
    }
    JcatCatalog c;
    if (ReadJcat(data, size, c).ok()) {
        for (const JcatItem& item : c.items) {
            for (const std::string& hex : item.sha256) {
                if (hex.size() != 64) std::abort();
            }
        }
    }
    return 0;
}
