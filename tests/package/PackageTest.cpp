/*
 * Tests a firmware package from end to end: BuildPackage makes a cabinet, OpenPackage judges its
 * structure, and CheckPackage judges digests and signatures against the trusted keys. Most tests
 * start from one valid package, and the fixture's Rewritten unpacks it, lets a function alter the
 * files and packs them again. Such edits depend on the order BuildPackage writes: image, manifest,
 * catalog. Further tests cover model GUIDs, the options BuildPackage refuses and the loading of
 * key files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PortableTest.h"
#include "crypto/Digest.h"
#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"
#include "package/ModelGuid.h"

namespace camflash {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A valid, unsigned starting point; tests set `secret` to sign. The image name also gives the
// other files theirs (fw.metainfo.xml and fw.jcat), and the first model goes into the manifest's
// id.
PackOptions Options(const std::vector<uint8_t>& image) {
    PackOptions o;
    o.image = image;
    o.imageName = "fw.img";
    o.version = "2.0.16";
    o.models = {{0x046d, 0x0825}, {0x2bd9, 0x0011}};
    o.requiresVersion = "2.0.1";
    o.name = "Room camera";
    o.unixTime = 1767225600;
    return o;
}

Ed25519Key Key(uint8_t fill) {
    Ed25519Key k{};
    k.fill(fill);
    return k;
}

// Builds a policy with one key, derived from the signing secret, without touching the disk. The
// folder is not read here; it appears in the text of refusals.
TrustedKeys TrustOnly(const Ed25519Key& secret, const std::string& file) {
    TrustedKeys keys;
    keys.folder = "/etc/camflash/trusted-keys/";
    TrustedKey k;
    k.file = file;
    EXPECT_EQ(Ed25519PublicKeyOf(secret, k.key), kCryptoOk);
    keys.keys.push_back(k);
    return keys;
}

// Reasons come as a list whose length varies with the fault, so tests look for a piece of text in
// any of them.
bool AnyReasonHas(const std::vector<std::string>& reasons, const std::string& text) {
    for (const std::string& r : reasons) {
        if (r.find(text) != std::string::npos) return true;
    }
    return false;
}

// libfwupd's fwupd_guid_hash_string() gives this for the id (checked against it in the Python
// test); the instance id is upper-case hex.
TEST(ModelGuid, IsTheEcosystemsInstanceIdGuid) {
    EXPECT_EQ(UsbInstanceId(0x046d, 0x0825), "USB\\VID_046D&PID_0825");
    EXPECT_EQ(ModelGuid(0x046d, 0x0825), "1d3e15b9-6337-52de-aaff-8ec95dce4f22");
    // Neighbouring product ids must not share a GUID, since the GUID decides which models a
    // package is for.
    EXPECT_NE(ModelGuid(0x046d, 0x0826), ModelGuid(0x046d, 0x0825));
    // Upper and lower case are both accepted. The two refused texts lack the last digit and have
    // an x in place of the first hyphen.
    EXPECT_TRUE(IsGuidText("1D3E15B9-6337-52de-aaff-8ec95dce4f22"));
    EXPECT_FALSE(IsGuidText("1d3e15b9-6337-52de-aaff-8ec95dce4f2"));
    EXPECT_FALSE(IsGuidText("1d3e15b9x6337-52de-aaff-8ec95dce4f22"));
}

class PackageTest : public ::testing::Test {
  protected:
    // GoogleTest constructs the fixture anew for each test, so no test sees another's image or
    // secret.
    const std::vector<uint8_t> image = BootImageBuilder::Synthetic(4096);
    const Ed25519Key secret = Key(0x11);

    // Takes the options by value; a caller can go on changing its own copy for the next package.
    std::vector<uint8_t> Build(PackOptions o) {
        std::vector<uint8_t> cab;
        const PackageResult r = BuildPackage(o, cab);
        EXPECT_TRUE(r.ok()) << r.reason;
        return cab;
    }
    // Meant for packages that should open: a refusal by OpenPackage fails the test here. It is
    // still returned as a verdict, so the caller's comparisons show the status and reason.
    PackageVerdict Check(const std::vector<uint8_t>& cab, const TrustedKeys& keys) {
        FirmwarePackage p;
        const PackageResult r = OpenPackage(cab.data(), cab.size(), p);
        EXPECT_TRUE(r.ok()) << r.reason;
        if (r.ok()) return CheckPackage(p, keys);
        PackageVerdict refused;
        refused.status = r.status;
        refused.reasons = {r.reason};
        return refused;
    }
    // The package's files, rewritten into a cabinet after `change`.
    template <typename Change>
    std::vector<uint8_t> Rewritten(const std::vector<uint8_t>& cab, Change change) {
        std::vector<CabinetFile> files;
        EXPECT_TRUE(ReadCabinet(cab.data(), cab.size(), {}, files).ok());
        // `change` addresses files by index: 0 is the image, 1 the manifest and 2 the catalog when
        // BuildPackage made the cabinet.
        change(files);
        // The new cabinet gets block checksums that fit the altered bytes, so the fault reaches
        // the package rules instead of being stopped as a damaged cabinet. Digests and signatures
        // are not renewed.
        return WriteCabinet(files, 0);
    }
};

TEST_F(PackageTest, MadePackageOpensWithItsManifest) {
    PackOptions o = Options(image);
    o.secret = secret;
    const std::vector<uint8_t> cab = Build(o);
    ASSERT_TRUE(LooksLikePackage(cab.data(), cab.size()));
    FirmwarePackage p;
    ASSERT_TRUE(OpenPackage(cab.data(), cab.size(), p).ok());
    ASSERT_EQ(p.files.size(), 3u);
    EXPECT_EQ(p.image().name, "fw.img");
    EXPECT_EQ(p.image().bytes, image);
    EXPECT_EQ(p.manifestFile().name, "fw.metainfo.xml");
    // Checked before the index is dereferenced, because a package may come without a catalog.
    ASSERT_TRUE(p.catalogIndex.has_value());
    EXPECT_EQ(p.files[*p.catalogIndex].name, "fw.jcat");
    // Built from the first of the two models, 046d:0825; the second shows up only among the GUIDs.
    EXPECT_EQ(p.manifest.id, "camflash.usb-046d-0825.firmware");
    EXPECT_EQ(p.manifest.version, "2.0.16");
    EXPECT_EQ(p.manifest.requiresVersion, "2.0.1");
    EXPECT_EQ(p.manifest.guids,
              (std::vector<std::string>{ModelGuid(0x046d, 0x0825), ModelGuid(0x2bd9, 0x0011)}));

    // With no keys the policy is off: the package passes, its signatures stay Unjudged, and
    // signedBy is empty although it is signed.
    const PackageVerdict open = CheckPackage(p, TrustedKeys{});
    EXPECT_TRUE(open.accepted()) << (open.reasons.empty() ? "" : open.reasons[0]);
    EXPECT_TRUE(open.manifestChecksumMatches);
    // Two digests, because the catalog covers both the image and the manifest.
    EXPECT_EQ(open.catalogDigests.size(), 2u);
    EXPECT_EQ(open.imageSha256, Sha256::Of(image.data(), image.size()));
    EXPECT_FALSE(open.trust.policyOn);
    EXPECT_EQ(open.trust.signedBy, "");
    ASSERT_EQ(open.trust.signatures.size(), 2u);
    EXPECT_EQ(open.trust.signatures[0].state, FileSignature::State::Unjudged);
}

TEST_F(PackageTest, PolicyWantsImageAndManifestSignedByATrustedKey) {
    PackOptions o = Options(image);
    o.secret = secret;
    const std::vector<uint8_t> signedCab = Build(o);
    // The same options without the secret, so the two cabinets differ in their signatures and not
    // in their content.
    o.secret.reset();
    const std::vector<uint8_t> unsignedCab = Build(o);
    const TrustedKeys mine = TrustOnly(secret, "site.ed25519");
    const TrustedKeys other = TrustOnly(Key(0x22), "vendor.ed25519");

    PackageVerdict v = Check(signedCab, mine);
    EXPECT_TRUE(v.accepted());
    EXPECT_EQ(v.trust.signedBy, "site.ed25519");
    ASSERT_EQ(v.trust.signatures.size(), 2u);
    EXPECT_EQ(v.trust.signatures[1].state, FileSignature::State::Trusted);

    v = Check(signedCab, other);
    EXPECT_EQ(v.status, kPackageUntrusted);
    // The policy's headline comes first and the reasons for single files follow it. at(0) throws
    // on an empty list, which fails the test cleanly where [0] would be undefined.
    EXPECT_EQ(v.reasons.at(0),
              "this computer accepts only firmware packages signed by a key in "
              "/etc/camflash/trusted-keys/");
    EXPECT_TRUE(
        AnyReasonHas(v.reasons, "fw.img is signed only by a key this computer does not trust"));
    EXPECT_EQ(v.trust.signedBy, "");

    v = Check(unsignedCab, mine);
    EXPECT_EQ(v.status, kPackageUntrusted);
    EXPECT_TRUE(AnyReasonHas(v.reasons, "fw.img is not signed"));
    EXPECT_TRUE(AnyReasonHas(v.reasons, "fw.metainfo.xml is not signed"));
    // Without keys an unsigned package and one signed by an unknown key both pass.
    EXPECT_TRUE(Check(unsignedCab, TrustedKeys{}).accepted());

    // Only the image signed: the manifest (which names the models) is not covered.
    const std::vector<uint8_t> halfSigned = Rewritten(signedCab, [&](std::vector<CabinetFile>& f) {
        JcatCatalog c;
        // An ASSERT macro returns from its function without a value; it can stand here because the
        // lambda returns nothing.
        ASSERT_TRUE(ReadJcat(f[2].bytes.data(), f[2].bytes.size(), c).ok());
        // Item 1 is the manifest. Its digest stays, so what is missing is the signature and not
        // the checksum.
        c.items[1].ed25519.clear();
        f[2].bytes = WriteJcat(c, 0);
    });
    v = Check(halfSigned, mine);
    EXPECT_EQ(v.status, kPackageUntrusted);
    EXPECT_TRUE(AnyReasonHas(v.reasons, "fw.metainfo.xml is not signed"));
    // No reason may speak about the image, whose signature is still good.
    EXPECT_FALSE(AnyReasonHas(v.reasons, "fw.img is"));

    // A catalog signed from another folder names its files with that folder; the cabinet's
    // names are plain, so the file part is what counts.
    const std::vector<uint8_t> fromFolder = Rewritten(signedCab, [&](std::vector<CabinetFile>& f) {
        JcatCatalog c;
        ASSERT_TRUE(ReadJcat(f[2].bytes.data(), f[2].bytes.size(), c).ok());
        // Turns "fw.img" into "build/out/fw.img"; digests and signatures stay, since they cover
        // the file's bytes and not its name.
        for (JcatItem& item : c.items) item.id = "build/out/" + item.id;
        f[2].bytes = WriteJcat(c, 0);
    });
    v = Check(fromFolder, mine);
    EXPECT_TRUE(v.accepted()) << (v.reasons.empty() ? "" : v.reasons[0]);
    EXPECT_EQ(v.trust.signedBy, "site.ed25519");

    // A bare image has nowhere to carry a signature, so it is refused whenever the policy is on,
    // under the same headline as a package.
    const TrustVerdict raw = JudgeRawImage(mine);
    EXPECT_FALSE(raw.accepted);
    EXPECT_EQ(raw.reasons.at(0), PolicyHeadline(mine.folder));
    EXPECT_TRUE(JudgeRawImage(TrustedKeys{}).accepted);
}

// One changed byte of the payload, the manifest or a signature, each refused for what it is.
TEST_F(PackageTest, OneTamperedByteIsRefused) {
    PackOptions o = Options(image);
    o.secret = secret;
    const std::vector<uint8_t> cab = Build(o);
    const TrustedKeys mine = TrustOnly(secret, "site.ed25519");
    struct Case {
        const char* what;
        std::function<void(std::vector<CabinetFile>&)> change;
        PackageStatus status;
        const char* reason;
    };
    // The changed payload also breaks its signature, yet the status is the checksum's, so a
    // mismatch takes precedence over missing trust. The manifest's own digest covers the image, so
    // it takes the catalog's to notice an edit of the text. A bent signature cannot be told from
    // one made by an unknown key, hence its wording.
    const Case cases[] = {
        {"payload", [](auto& f) { f[0].bytes[100] ^= 1; }, kPackageChecksumMismatch,
         "the SHA-256 of fw.img is not the one the manifest names"},
        {"manifest text",
         [](auto& f) {
             std::string xml(f[1].bytes.begin(), f[1].bytes.end());
             // "Room" becomes "Hall", four letters for four, so the XML stays valid and the reader
             // still accepts it.
             xml.replace(xml.find("Room camera"), 4, "Hall");
             f[1].bytes = Bytes(xml);
         },
         kPackageChecksumMismatch,
         "the SHA-256 of fw.metainfo.xml is not the one the catalog names"},
        {"signature",
         [](auto& f) {
             JcatCatalog c;
             ReadJcat(f[2].bytes.data(), f[2].bytes.size(), c);
             // Flips the lowest bit of byte 5 in the image's signature; the length remains 64 and
             // the digests still fit.
             c.items[0].ed25519[0][5] ^= 1;
             f[2].bytes = WriteJcat(c, 0);
         },
         kPackageUntrusted, "fw.img is signed only by a key this computer does not trust"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the same cabinet, as Rewritten unpacks it into files of its
        // own.
        const PackageVerdict v = Check(Rewritten(cab, c.change), mine);
        EXPECT_EQ(v.status, c.status);
        EXPECT_TRUE(AnyReasonHas(v.reasons, c.reason)) << (v.reasons.empty() ? "" : v.reasons[0]);
    }
    // Without keys a checksum mismatch is still refused; the bent signature cannot be judged.
    EXPECT_EQ(Check(Rewritten(cab, cases[0].change), TrustedKeys{}).status,
              kPackageChecksumMismatch);
    EXPECT_TRUE(Check(Rewritten(cab, cases[2].change), TrustedKeys{}).accepted());
}

TEST_F(PackageTest, RefusesEveryFileTheRulesDoNotAllow) {
    const std::vector<uint8_t> cab = Build(Options(image));
    struct Case {
        const char* what;
        std::function<void(std::vector<CabinetFile>&)> change;
        PackageStatus status;
        const char* reason;
    };
    // The returned function runs after `add` has ended, so it must hold the name by value;
    // `rename` does the same with its index.
    const auto add = [](std::string name) {
        return [name](std::vector<CabinetFile>& f) { f.push_back({name, Bytes("x")}); };
    };
    const auto rename = [](size_t i, std::string name) {
        return [i, name](std::vector<CabinetFile>& f) { f[i].name = name; };
    };
    // Several cases break more than one rule, and the expected status fixes which one speaks
    // first. "sub\a.img" would also be a second image, but names are judged before files are
    // counted. The padding file also has a name that is not allowed, but the size limit stops the
    // reading before that.
    const Case cases[] = {
        {"another file", add("notes.txt"), kPackageUnexpectedFile,
         "neither its image, manifest nor catalog: \"notes.txt\""},
        {"a second image", add("other.img"), kPackageFileCount, "2 boot images"},
        {"no image", [](auto& f) { f.erase(f.begin()); }, kPackageFileCount, "0 boot images"},
        {"a second manifest", add("b.metainfo.xml"), kPackageFileCount, "2 manifests"},
        {"no manifest", [](auto& f) { f.erase(f.begin() + 1); }, kPackageFileCount, "0 manifests"},
        {"a second catalog", add("b.jcat"), kPackageFileCount, "2 catalogs"},
        {"a folder part", rename(0, "sub/fw.img"), kPackageBadName, "folder part: \"sub/fw.img\""},
        {"a backslash folder", add("sub\\a.img"), kPackageBadName, "folder part"},
        {"a path up", rename(0, "../fw.img"), kPackageBadName, "a \"..\" in a file name"},
        {"an absolute path", rename(0, "/tmp/fw.img"), kPackageBadName, "an absolute path"},
        {"a drive", rename(0, "C:fw.img"), kPackageBadName, "an absolute path"},
        {"a control character", rename(0, "fw\n.img"), kPackageBadName,
         "control character: \"fw\\x0a.img\""},
        {"an unreadable catalog", [](auto& f) { f[2].bytes = Bytes("garbage"); },
         kPackageBadCatalog, "not gzip"},
        {"a bad manifest", [](auto& f) { f[1].bytes = Bytes("<component type=\"firmware\"/>"); },
         kPackageBadManifest, "no <id>"},
        {"a payload over 524288 bytes", [](auto& f) { f[0].bytes.resize(524289); },
         kPackageTooLarge, "is 524289 bytes, more than 524288"},
        {"over 2 MiB in all",
         [](auto& f) {
             // 2u << 20 is 2097152, exactly the limit for all files; the package's own files take
             // the total past it.
             f.push_back({"pad.txt", std::vector<uint8_t>(2u << 20)});
         },
         kPackageTooLarge, "more than 2097152 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bad = Rewritten(cab, c.change);
        FirmwarePackage p;
        const PackageResult r = OpenPackage(bad.data(), bad.size(), p);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    // The catalog is optional; a payload of exactly 524288 bytes is allowed by the cabinet's
    // rules (the boot-image check judges its contents).
    const std::vector<uint8_t> noCatalog = Rewritten(cab, [](auto& f) { f.pop_back(); });
    // The catalog is the last file, so pop_back removes it. Without keys its absence is no ground
    // for refusal.
    EXPECT_TRUE(Check(noCatalog, TrustedKeys{}).accepted());
    // Growing the image from 4096 to 524288 bytes spoils its checksum, so the result is only
    // opened and not passed to Check.
    const std::vector<uint8_t> full = Rewritten(cab, [](auto& f) { f[0].bytes.resize(524288); });
    FirmwarePackage p;
    EXPECT_TRUE(OpenPackage(full.data(), full.size(), p).ok());
}

TEST_F(PackageTest, PackRefusesWhatWouldNotReadBack) {
    // Shared by all cases: the check after the loop shows that none of the refused builds wrote to
    // it.
    std::vector<uint8_t> cab;
    struct Case {
        const char* what;
        std::function<void(PackOptions&)> change;
        PackageStatus status;
        const char* reason;
    };
    // These faults would come back as refusals on opening: a two-part version is no release
    // version, and "dir/fw.img" has a folder part. BuildPackage must reject them before it makes a
    // cabinet.
    const Case cases[] = {
        {"version", [](auto& o) { o.version = "2.0"; }, kPackageBadInput, "not A.B.C or A.B.C.D"},
        {"requirement", [](auto& o) { o.requiresVersion = "new"; }, kPackageBadInput,
         "not a version"},
        {"no model", [](auto& o) { o.models.clear(); }, kPackageBadInput,
         "at least one camera model"},
        {"image name", [](auto& o) { o.imageName = "dir/fw.img"; }, kPackageBadInput, "plain name"},
        {"not an image", [](auto& o) { o.image = Bytes("MZ not a boot image"); }, kPackageBadImage,
         "the image: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case, so that one change is the only fault.
        PackOptions o = Options(image);
        c.change(o);
        const PackageResult r = BuildPackage(o, cab);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    EXPECT_TRUE(cab.empty());
}

// The keys folder on every platform: key files by name and size (the POSIX mode rules have
// their own tests), and where the system keeps it.
TEST(TrustedKeysFolder, LoadsKeyFilesBySizeAndName) {
    namespace fs = std::filesystem;
    const fs::path folder = test::MakeTempFolder("camflash-trust");
    const auto write = [&](const char* name, size_t size) {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'k');
    };
    write("site.ed25519", 32);
    // 31 bytes would be refused for a key, so this shows that the name is looked at before the
    // size.
    write("readme.txt", 31);
    TrustedKeys keys;
    PackageResult r = LoadTrustedKeys(folder.string(), keys);
    ASSERT_TRUE(r.ok()) << r.reason;
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(keys.keys[0].file, "site.ed25519");
    // The valid key is still there; one bad key file is enough to refuse the folder.
    write("short.ed25519", 31);
    r = LoadTrustedKeys(folder.string(), keys);
    EXPECT_EQ(r.status, kPackageBadKeys);
    EXPECT_NE(r.reason.find("short.ed25519 is not exactly 32 bytes"), std::string::npos)
        << r.reason;
    std::error_code ec;
    fs::remove_all(folder, ec);
#ifdef _WIN32
    // The variable takes precedence over the system's folder, so the default can be checked only
    // where it is not set.
    if (!std::getenv(kTrustedKeysVariable)) {
        const std::string system = TrustedKeysFolder();
        EXPECT_NE(system.find("\\CamFlashAgent\\trusted-keys\\"), std::string::npos) << system;
    }
#endif
}

}  // namespace
}  // namespace camflash
