#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx3/BootImageBuilder.h"
#include "package/ModelGuid.h"
#include "upgrade/FirmwareFile.h"

namespace camflash {
namespace {

Ed25519Key Secret() {
    Ed25519Key k{};
    k.fill(0x5a);
    return k;
}

TrustedKeys Trusting(const Ed25519Key& secret) {
    TrustedKeys keys;
    keys.folder = "/keys/";
    TrustedKey k;
    k.file = "room.ed25519";
    EXPECT_EQ(Ed25519PublicKeyOf(secret, k.key), kCryptoOk);
    keys.keys.push_back(k);
    return keys;
}

std::vector<uint8_t> Package(const std::vector<uint8_t>& image, bool signedByRoom) {
    PackOptions o;
    o.image = image;
    o.imageName = "room.img";
    o.version = "2.0.16";
    o.models = {{0x1209, 0x0001}};
    if (signedByRoom) o.secret = Secret();
    std::vector<uint8_t> cab;
    EXPECT_TRUE(BuildPackage(o, cab).ok());
    return cab;
}

// What is written is the payload for a package and the file itself for a raw image, and only
// when the policy lets the file through.
TEST(FirmwareFile, ThePolicyDecidesWhatMayBeWritten) {
    const std::vector<uint8_t> image = BootImageBuilder::Synthetic(2048);
    const TrustedKeys none;
    const TrustedKeys room = Trusting(Secret());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const TrustedKeys* keys;
        bool package, accepted;
    } cases[] = {
        {"raw, no keys", image, &none, false, true},
        {"raw under the policy", image, &room, false, false},
        {"unsigned package, no keys", Package(image, false), &none, true, true},
        {"unsigned package under the policy", Package(image, false), &room, true, false},
        {"signed package under the policy", Package(image, true), &room, true, true},
        {"a cabinet that is not a package", {'M', 'S', 'C', 'F', 0, 0, 0, 0}, &none, true, false},
    };
    for (Case& c : cases) {
        const FirmwareFile f = JudgeFirmwareBytes(c.bytes, *c.keys);
        EXPECT_EQ(f.isPackage, c.package) << c.what;
        EXPECT_EQ(f.accepted(), c.accepted) << c.what;
        EXPECT_EQ(f.refusals().empty(), c.accepted) << c.what;
        if (c.accepted) {
            ASSERT_NE(f.image, nullptr) << c.what;
            EXPECT_EQ(*f.image, image) << c.what;
        } else if (c.package) {
            EXPECT_EQ(f.image, nullptr) << c.what;
        }
    }
    const FirmwareFile signedOne = JudgeFirmwareBytes(Package(image, true), room);
    EXPECT_EQ(signedOne.signedBy(), "room.ed25519");
    EXPECT_EQ(signedOne.imageName, "room.img");
    EXPECT_NE(JudgeFirmwareBytes(image, room).refusals()[0].find("/keys/"), std::string::npos);
}

TEST(FirmwareFile, ARawFileLargerThanABootImageIsTooLarge) {
    std::vector<uint8_t> big = BootImageBuilder::Synthetic(1024);
    big.resize(kMaxBootImageLength + 1);
    const FirmwareFile f = JudgeFirmwareBytes(big, TrustedKeys{});
    EXPECT_EQ(f.contents.result, ImageFileContents::Result::TooLarge);
    EXPECT_FALSE(f.accepted());
    EXPECT_EQ(f.image, nullptr);
}

TEST(FirmwareFile, EachCameraIsFittedToThePackage) {
    Manifest m;
    m.version = "2.0.16";
    m.guids = {ModelGuid(0x1209, 0x0001)};
    Manifest needs = m;
    needs.requiresVersion = "2.0.10";
    const DeviceIdentity ours{"k", "n", "", "", 0x1209, 0x0001};
    const DeviceIdentity other{"k", "n", "", "", 0x1209, 0x0002};
    const DeviceIdentity unknown{"k", "n", "", "", 0, 0};
    const PackageFitOptions plain, reinstall{true, false}, older{false, true};
    struct Case {
        const Manifest* manifest;
        const DeviceIdentity* camera;
        std::optional<std::string> version;
        PackageFitOptions options;
        PackageFit fit;
    } cases[] = {
        {&m, &ours, "2.0.15", plain, PackageFit::Write},
        {&m, &ours, std::nullopt, plain, PackageFit::Write},
        {&m, &other, "2.0.15", plain, PackageFit::OtherModel},
        {&m, &other, "2.0.16", reinstall, PackageFit::OtherModel},
        {&m, &unknown, "2.0.15", plain, PackageFit::UnknownModel},
        {&m, &ours, "2.0.16", plain, PackageFit::Current},
        {&m, &ours, "2.0.16.0", plain, PackageFit::Current},
        {&m, &ours, "2.0.16", reinstall, PackageFit::Write},
        {&m, &ours, "2.0.17", plain, PackageFit::Newer},
        {&m, &ours, "2.1.0", older, PackageFit::Write},
        {&needs, &ours, "2.0.9", plain, PackageFit::UnmetRequirement},
        {&needs, &ours, "2.0.10", plain, PackageFit::Write},
        {&needs, &ours, std::nullopt, plain, PackageFit::UnmetRequirement},
        {&needs, &ours, "-", plain, PackageFit::UnmetRequirement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitPackageToCamera(*c.manifest, *c.camera, c.version, c.options), c.fit)
            << (c.version ? *c.version : "unread") << " " << c.camera->productId;
    }
    EXPECT_STREQ(PackageFitReason(PackageFit::OtherModel), "firmware for another model");
}

}  // namespace
}  // namespace camflash
