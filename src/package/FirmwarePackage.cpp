/*
 * Turns the bytes of a firmware cabinet into a checked verdict, and builds such cabinets from a
 * boot image. OpenPackage unpacks, sorts the files by name suffix and parses manifest and catalog
 * into a FirmwarePackage; CheckPackage then takes that structure and gathers refusals about
 * digests, the boot image and signatures. BuildPackage runs the other way and feeds its own output
 * through both before handing it out. The functions share no state: results are built in locals
 * and reach the caller's object on success.
 */
#include "package/FirmwarePackage.h"

#include <cstdio>

#include "crypto/Digest.h"
#include "fx3/BootImageReport.h"
#include "package/ModelGuid.h"

namespace camflash {

namespace {

constexpr char kImageSuffix[] = ".img";
constexpr char kManifestSuffix[] = ".metainfo.xml";
constexpr char kCatalogSuffix[] = ".jcat";

// Suffixes compare without case: a package made on Windows may say FIRMWARE.IMG.
bool EndsWith(const std::string& name, const char* suffix) {
    // The name's tail is lower-cased but the suffix is not, so the suffix constants must stay
    // lower case. The strict size test also refuses a name that is nothing but the suffix: ".img"
    // has 4 characters, not more than 4, so it does not count as an image.
    const std::string s = suffix;
    return name.size() > s.size() && LowerCase(name.substr(name.size() - s.size())) == s;
}

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    // Iterating as unsigned char matters: where char is signed, bytes from 0x80 up would be
    // negative, pass the test for less than 0x20 and be escaped, breaking UTF-8 names in messages.
    // A newline comes out as \x0a, so a refused name cannot split the message over lines.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The file of `files` called like the catalog item `id` (which may carry a folder).
bool SameFile(const std::string& id, const std::string& name) {
    // Both separators count, so "x/firmware.img" and "x\firmware.img" each match firmware.img. The
    // comparison itself is case-sensitive, unlike the suffix test.
    const size_t slash = id.find_last_of("/\\");
    return (slash == std::string::npos ? id : id.substr(slash + 1)) == name;
}

}  // namespace

bool LooksLikePackage(const uint8_t* data, size_t size) {
    return HasCabinetMagic(data, size);
}

std::string FileNameFault(const std::string& name) {
    if (name.empty()) return "a file without a name";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "a file name with a control character";
    }
    // OR-ing 0x20 folds an ASCII capital to lower case, so "C:" and "c:" are both caught as drive
    // prefixes, even with no slash after the colon.
    if (name[0] == '/' || name[0] == '\\' ||
        (name.size() >= 2 && name[1] == ':' &&
         ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))) {
        return "an absolute path";
    }
    // Walks the parts between separators and compares each as a whole: "a/../b" is refused here,
    // while "a..b" is one part and passes. This runs before the folder test so that such a name
    // gets the more exact reason; a bare ".." has no separator and would slip past that later
    // test.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part == "..") return "a \"..\" in a file name";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (name.find_first_of("/\\") != std::string::npos) return "a file name with a folder part";
    if (name == ".") return "a file name that is a folder";
    return {};
}

PackageResult OpenPackage(const uint8_t* data, size_t size, FirmwarePackage& out) {
    // Everything is collected in a local, so a refusal at any step leaves the caller's `out` as it
    // was.
    FirmwarePackage p;
    CabinetLimits limits;
    limits.maxFiles = kMaxPackageFiles;
    limits.maxUnpacked = kMaxPackageUnpacked;
    PackageResult r = ReadCabinet(data, size, limits, p.files);
    if (!r.ok()) return r;
    // The three lists hold indices into p.files. FirmwarePackage keeps indices too, rather than
    // pointers, so they stay right when the package is copied or moved.
    std::vector<size_t> images, manifests, catalogs;
    for (size_t i = 0; i < p.files.size(); ++i) {
        const std::string& name = p.files[i].name;
        // The name is judged before its suffix, so "../firmware.img" is refused as a bad name and
        // never counted as an image.
        const std::string fault = FileNameFault(name);
        if (!fault.empty()) {
            return PackageResult::Refused(kPackageBadName,
                                          "the package holds " + fault + ": " + Quoted(name));
        }
        if (EndsWith(name, kImageSuffix)) {
            images.push_back(i);
        } else if (EndsWith(name, kManifestSuffix)) {
            manifests.push_back(i);
        } else if (EndsWith(name, kCatalogSuffix)) {
            catalogs.push_back(i);
        } else {
            return PackageResult::Refused(kPackageUnexpectedFile,
                                          "the package holds a file that is neither its image, "
                                          "manifest nor catalog: " +
                                              Quoted(name));
        }
    }
    if (images.size() != 1) {
        return PackageResult::Refused(kPackageFileCount,
                                      "the package holds " + std::to_string(images.size()) +
                                          " boot images (*.img), not exactly one");
    }
    if (manifests.size() != 1) {
        return PackageResult::Refused(kPackageFileCount,
                                      "the package holds " + std::to_string(manifests.size()) +
                                          " manifests (*.metainfo.xml), not exactly one");
    }
    if (catalogs.size() > 1) {
        return PackageResult::Refused(kPackageFileCount, "the package holds " +
                                                             std::to_string(catalogs.size()) +
                                                             " catalogs (*.jcat), not at most one");
    }
    // Set only after the counts are known, since image() and manifestFile() index p.files without
    // a check of their own.
    p.imageIndex = images[0];
    p.manifestIndex = manifests[0];
    if (!catalogs.empty()) p.catalogIndex = catalogs[0];
    if (p.image().bytes.size() > kMaxPackagePayload) {
        return PackageResult::Refused(kPackageTooLarge, "the payload " + p.image().name + " is " +
                                                            std::to_string(p.image().bytes.size()) +
                                                            " bytes, more than " +
                                                            std::to_string(kMaxPackagePayload));
    }
    // The view borrows the bytes held in p.files, so that vector must not change while the
    // manifest is read. The image's name goes along because the manifest has to be acceptable for
    // that image.
    const std::vector<uint8_t>& xml = p.manifestFile().bytes;
    r = ReadManifest(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()),
                     p.image().name, p.manifest);
    if (!r.ok()) return r;
    // Without a catalog file p.catalog keeps no items, and the digest loop in CheckPackage then
    // has nothing to do.
    if (p.catalogIndex) {
        const std::vector<uint8_t>& jcat = p.files[*p.catalogIndex].bytes;
        r = ReadJcat(jcat.data(), jcat.size(), p.catalog);
        if (!r.ok()) return r;
    }
    out = std::move(p);
    return PackageResult::Ok();
}

PackageVerdict CheckPackage(const FirmwarePackage& package, const TrustedKeys& keys) {
    PackageVerdict v;
    // Status and reason are always recorded together, so a status other than kPackageOk implies at
    // least one reason; BuildPackage relies on this when it reads reasons[0]. The first status
    // stays: a wrong checksum followed by a trust refusal reports kPackageChecksumMismatch with
    // both reasons listed.
    auto refuse = [&v](PackageStatus status, std::string why) {
        if (v.status == kPackageOk) v.status = status;
        v.reasons.push_back(std::move(why));
    };
    const CabinetFile& image = package.image();
    v.imageSha256 = Sha256::Of(image.bytes.data(), image.bytes.size());
    v.manifestChecksumMatches = v.imageSha256 == package.manifest.checksumSha256;
    if (!v.manifestChecksumMatches) {
        refuse(kPackageChecksumMismatch,
               "the SHA-256 of " + image.name + " is not the one the manifest names");
    }
    for (const JcatItem& item : package.catalog.items) {
        const CabinetFile* file = nullptr;
        for (const CabinetFile& f : package.files) {
            if (SameFile(item.id, f.name)) file = &f;
        }
        // An item that matches no file here, or lists no SHA-256, yields no digest check and no
        // refusal from this loop.
        if (!file || item.sha256.empty()) continue;
        const std::string actual = Sha256::Of(file->bytes.data(), file->bytes.size());
        // An item may list several digests and each must match: one right and one wrong still
        // refuses the package. ReadJcat has lower-cased them, so a plain string comparison is
        // enough.
        for (const std::string& listed : item.sha256) {
            DigestCheck check{file->name, listed == actual};
            if (!check.matches) {
                refuse(kPackageChecksumMismatch,
                       "the SHA-256 of " + file->name + " is not the one the catalog names");
            }
            v.catalogDigests.push_back(std::move(check));
        }
    }
    v.imageProblems = InspectBootImage(image.bytes.data(), image.bytes.size()).problems;
    for (const std::string& problem : v.imageProblems) {
        refuse(kPackageBadImage, "the payload " + image.name + ": " + problem);
    }
    // Signatures are judged over the image and the manifest. The catalog carries the signatures
    // and is not itself among the files to be covered.
    v.trust = JudgeSignatures({{&image.name, &image.bytes},
                               {&package.manifestFile().name, &package.manifestFile().bytes}},
                              package.catalog, keys);
    // Each reason for distrust becomes a refusal of the whole package, so acceptance follows from
    // the list of reasons, not from another field of the trust verdict.
    for (const std::string& why : v.trust.reasons) refuse(kPackageUntrusted, why);
    return v;
}

PackageResult BuildPackage(const PackOptions& o, std::vector<uint8_t>& out) {
    auto bad = [](std::string why) {
        return PackageResult::Refused(kPackageBadInput, std::move(why));
    };
    // EndsWith also guarantees more than four characters, so cutting ".img" off further down
    // leaves a base name that is not empty.
    if (!FileNameFault(o.imageName).empty() || !EndsWith(o.imageName, kImageSuffix)) {
        return bad("the image's name in the package must be a plain name ending in .img");
    }
    if (!IsReleaseVersion(o.version))
        return bad("the version \"" + o.version + "\" is not A.B.C or A.B.C.D");
    // Comparing the version with itself serves as a syntax test: the outcome is of no interest,
    // only whether the text could be compared.
    if (!o.requiresVersion.empty() && !CompareVersions(o.requiresVersion, o.requiresVersion)) {
        return bad("the required version \"" + o.requiresVersion + "\" is not a version");
    }
    // Must come before the default id is made, which reads models[0].
    if (o.models.empty()) return bad("a package names at least one camera model");
    if (o.image.size() > kMaxPackagePayload) {
        return PackageResult::Refused(
            kPackageBadImage, "the image is " + std::to_string(o.image.size()) +
                                  " bytes, more than " + std::to_string(kMaxPackagePayload));
    }
    const BootImageReport report = InspectBootImage(o.image.data(), o.image.size());
    if (!report.ok())
        return PackageResult::Refused(kPackageBadImage, "the image: " + report.problems[0]);

    // The manifest and catalog take their names from the image: "cam.img" gives "cam.metainfo.xml"
    // and "cam.jcat".
    const std::string base = o.imageName.substr(0, o.imageName.size() - 4);
    Manifest m;
    if (o.id.empty()) {
        char id[64];
        // The models 0x1234 and 0xabcd give "camflash.usb-1234-abcd.firmware", 31 characters, well
        // within the buffer whatever the two 16-bit ids are.
        std::snprintf(id, sizeof id, "camflash.usb-%04x-%04x.firmware", o.models[0].first,
                      o.models[0].second);
        m.id = id;
    } else {
        m.id = o.id;
    }
    m.name = o.name;
    for (const auto& [vendor, product] : o.models) {
        const std::string guid = ModelGuid(vendor, product);
        // A model listed twice gives the same GUID and is written to the manifest once.
        if (!m.Provides(guid)) m.guids.push_back(guid);
    }
    m.version = o.version;
    m.description = o.description;
    m.checksumFile = o.imageName;
    m.checksumSha256 = Sha256::Of(o.image.data(), o.image.size());
    m.requiresVersion = o.requiresVersion;
    const std::string xml = WriteManifest(m);

    // The order is fixed by what depends on what: the manifest holds the image's digest, and the
    // catalog holds digests and signatures of both. Changing either file's bytes after this loop
    // would make the package fail its own check below.
    std::vector<CabinetFile> files(2);
    files[0] = {o.imageName, o.image};
    files[1] = {base + kManifestSuffix, std::vector<uint8_t>(xml.begin(), xml.end())};
    JcatCatalog catalog;
    for (const CabinetFile& f : files) {
        JcatItem item;
        item.id = f.name;
        item.sha256.push_back(Sha256::Of(f.bytes.data(), f.bytes.size()));
        if (o.secret) {
            Ed25519Signature sig{};
            if (Ed25519Sign(*o.secret, f.bytes.data(), f.bytes.size(), sig) != kCryptoOk) {
                return PackageResult::Refused(kPackageWriteFailed, "signing " + f.name + " failed");
            }
            item.ed25519.push_back(sig);
        }
        catalog.items.push_back(std::move(item));
    }
    // Appended after the loop, so the catalog has no entry for itself, and growing the vector
    // cannot invalidate the reference the loop holds.
    files.push_back({base + kCatalogSuffix, WriteJcat(catalog, o.unixTime)});
    std::vector<uint8_t> cab = WriteCabinet(files, o.unixTime);

    // What is handed out must be what the reader accepts, with the package's own key trusted.
    FirmwarePackage reopened;
    PackageResult r = OpenPackage(cab.data(), cab.size(), reopened);
    if (!r.ok()) return bad("the package made does not read back: " + r.reason);
    // Holds the public half of the signing key, or no key for an unsigned package, so the check
    // does not depend on the keys installed on this computer.
    TrustedKeys own;
    if (o.secret) {
        TrustedKey key;
        key.file = "own";
        if (Ed25519PublicKeyOf(*o.secret, key.key) != kCryptoOk) {
            return PackageResult::Refused(kPackageWriteFailed,
                                          "the secret key gives no public key");
        }
        own.keys.push_back(key);
    }
    const PackageVerdict check = CheckPackage(reopened, own);
    if (!check.accepted()) return bad("the package made is refused: " + check.reasons[0]);
    // The caller's buffer is written here and nowhere earlier, so a refused build leaves it
    // untouched.
    out = std::move(cab);
    return PackageResult::Ok();
}

}  // namespace camflash
