/*
 * Tests the manifest reader and writer and the version rules a flash depends on. One valid
 * document serves as the base: it is read as it stands, then each refusal case edits its text and
 * names the words the reason must contain. The writer is checked by reading its output back.
 * Version checks have three outcomes, yes, no and cannot tell, and the last is an empty optional.
 */
#include <gtest/gtest.h>

#include <string>

#include "package/Manifest.h"

namespace camflash {
namespace {

// Apart from being valid, the sample holds things the reader must see past: a translated name
// before the plain one, a runtime GUID between the flashed ones, a requirement on other software,
// a SHA-1 before the SHA-256, line breaks around the digest and an older release. The cases below
// match pieces of this text exactly, spacing included.
const char kGood[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<component type="firmware">
  <id>com.example.camera.firmware</id>
  <name xml:lang="de">Raumkamera</name>
  <name>Room camera</name>
  <developer_name>Example</developer_name>
  <provides>
    <firmware type="flashed">1D3E15B9-6337-52de-aaff-8ec95dce4f22</firmware>
    <firmware type="runtime">ignored-runtime-id</firmware>
    <firmware type="flashed">4a2f4b1e-36b6-5a0e-9e5e-0d0c3b1ee3a9</firmware>
  </provides>
  <requires>
    <id compare="ge" version="1.5.0">org.freedesktop.fwupd</id>
    <firmware compare="ge" version="2.0.10"/>
  </requires>
  <custom><value key="x">unknown elements are skipped</value></custom>
  <releases>
    <release version="2.0.16" date="2026-12-01">
      <location>https://example.invalid/fw.cab</location>
      <checksum type="sha1" filename="fw.img" target="content">0000</checksum>
      <checksum type="sha256" filename="fw.img" target="content">
        ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789
      </checksum>
      <description><p>Fixes the   focus.</p><ul><li>Faster start</li></ul></description>
    </release>
    <release version="2.0.15"/>
  </releases>
</component>
)";

// Changes the first match and no other. When `from` is absent the test fails, so a case that no
// longer fits the sample cannot pass unnoticed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Manifest, ReadsWhatTheFlashNeeds) {
    Manifest m;
    const PackageResult r = ReadManifest(kGood, "fw.img", m);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(m.id, "com.example.camera.firmware");
    EXPECT_EQ(m.name, "Room camera");
    // GUIDs come out in lower case and document order, without the runtime entry. Provides accepts
    // either case.
    EXPECT_EQ(m.guids, (std::vector<std::string>{"1d3e15b9-6337-52de-aaff-8ec95dce4f22",
                                                 "4a2f4b1e-36b6-5a0e-9e5e-0d0c3b1ee3a9"}));
    EXPECT_TRUE(m.Provides("1D3E15B9-6337-52DE-AAFF-8EC95DCE4F22"));
    EXPECT_EQ(m.version, "2.0.16");
    EXPECT_EQ(m.checksumFile, "fw.img");
    // The digest is trimmed of the line breaks around it and lowered, so it can be compared as
    // plain text.
    EXPECT_EQ(m.checksumSha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(m.requiresVersion, "2.0.10");
    // Markup is dropped, the run of three spaces shrinks to one, and the paragraph and the list
    // item are joined by a space.
    EXPECT_EQ(m.description, "Fixes the focus. Faster start");
}

// Each piece the flash relies on, taken away or bent, with the words its refusal must say;
// an empty `reason` means the change is accepted.
struct ManifestCase {
    const char* what;
    // The text must occur in kGood; its first occurrence is replaced by `to`.
    const char* from;
    const char* to;
    // Matched as a substring of the reason, so a case can quote just the telling part.
    const char* reason;
    const char* from2 = nullptr;  // a second change where one alone would break the XML
    const char* to2 = nullptr;
};
// Some edits rely on where the first match lies. The target followed by a line break fits the
// SHA-256 element alone, as the SHA-1 has its digits on the same line. Removing the upper-case
// ABCDEF0123456789 leaves 48 of 64 digits. Removing the component's own id leaves the one under
// requires, which must not stand in for it.
const ManifestCase kCases[] = {
    {"no id", "<id>com.example.camera.firmware</id>", "", "no <id>"},
    {"empty id", "com.example.camera.firmware", "", "no <id>"},
    {"no release", "<releases>", "<releases><!--", "no <release>", "</releases>", "--></releases>"},
    {"no version", "version=\"2.0.16\"", "", "release has no version"},
    {"two-part version", "version=\"2.0.16\"", "version=\"2.0\"", "not A.B.C or A.B.C.D"},
    {"version with letters", "version=\"2.0.16\"", "version=\"2.0.16b\"", "not A.B.C"},
    {"four-part version", "version=\"2.0.16\"", "version=\"2.0.16.3\"", ""},
    {"no sha256 checksum", "type=\"sha256\"", "type=\"sha512\"", "no SHA-256 checksum"},
    {"container checksum only", "target=\"content\">\n", "target=\"container\">\n",
     "no SHA-256 checksum"},
    {"checksum of another file", "type=\"sha256\" filename=\"fw.img\"",
     "type=\"sha256\" filename=\"other.img\"", "for \"other.img\", not the package's image"},
    {"checksum without a file name", "type=\"sha256\" filename=\"fw.img\"", "type=\"sha256\"",
     "not the package's image"},
    {"short checksum", "ABCDEF0123456789", "", "not 64 hex digits"},
    {"no provides", "<provides>", "<!--<provides>", "no <provides>", "</provides>",
     "</provides>-->"},
    {"empty provides", R"(<firmware type="flashed">1D3E15B9-6337-52de-aaff-8ec95dce4f22</firmware>
    <firmware type="runtime">ignored-runtime-id</firmware>
    <firmware type="flashed">4a2f4b1e-36b6-5a0e-9e5e-0d0c3b1ee3a9</firmware>)",
     "", "names no flashed firmware GUID"},
    {"provides a non-GUID", "4a2f4b1e-36b6-5a0e-9e5e-0d0c3b1ee3a9", "USB\\VID_046D", "not a GUID"},
    {"another component type", "type=\"firmware\">\n  <id>",
     "type=\"desktop-application\">\n  <id>", "\"desktop-application\", not \"firmware\""},
    {"no component type", "<component type=\"firmware\">", "<component>", "not \"firmware\""},
    {"another root", "<component type=\"firmware\">", "<components><component type=\"firmware\">",
     "the manifest's root is <components>, not <component>", "</component>",
     "</component></components>"},
    {"requires another comparison", "compare=\"ge\" version=\"2.0.10\"",
     "compare=\"lt\" version=\"2.0.10\"", "only \"ge\""},
    {"requires no version", "compare=\"ge\" version=\"2.0.10\"", "compare=\"ge\"", "not a version"},
    {"requires on another device's firmware is not ours",
     "<firmware compare=\"ge\" version=\"2.0.10\"/>",
     "<firmware compare=\"eq\" version=\"9\">4a2f4b1e-36b6-5a0e-9e5e-0d0c3b1ee3a9</firmware>", ""},
    {"not well-formed", "</releases>", "", "not well-formed"},
    {"a document type", "<component type",
     "<!DOCTYPE component [<!ENTITY x \"y\">]><component type", "document type"},
};

TEST(Manifest, RefusesEachMissingOrBentPiece) {
    for (const ManifestCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Manifest m;
        // Seeds the output, so that a reader which filled it in before finding the fault would be
        // caught below.
        m.id = "untouched";
        std::string xml = Replaced(kGood, c.from, c.to);
        // Works on the result of the first change, as when an opening tag and its closing tag are
        // altered as a pair.
        if (c.from2) xml = Replaced(xml, c.from2, c.to2);
        const PackageResult r = ReadManifest(xml, "fw.img", m);
        if (*c.reason == '\0') {
            EXPECT_TRUE(r.ok()) << r.reason;
            continue;
        }
        EXPECT_EQ(r.status, kPackageBadManifest);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_EQ(m.id, "untouched");  // a refusal leaves the output as it was
    }
}

TEST(Manifest, WrittenManifestReadsBack) {
    Manifest m;
    m.id = "camflash.usb-046d-0825.firmware";
    // The angle brackets, the ampersand and the quotes below would break the XML or change its
    // meaning if the writer did not escape them.
    m.name = "Cameras <A & B>";
    m.guids = {"1d3e15b9-6337-52de-aaff-8ec95dce4f22"};
    m.version = "1.2.3.4";
    m.description = "Quotes \" and <tags> survive";
    m.checksumFile = "fw.img";
    m.checksumSha256 = std::string(64, 'a');
    m.requiresVersion = "1.0.0";
    Manifest back;
    const PackageResult r = ReadManifest(WriteManifest(m), "fw.img", back);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(back.id, m.id);
    EXPECT_EQ(back.name, m.name);
    EXPECT_EQ(back.guids, m.guids);
    EXPECT_EQ(back.version, m.version);
    EXPECT_EQ(back.description, m.description);
    // checksumFile needs no comparison of its own: ReadManifest was given "fw.img" and would have
    // refused a checksum for another name.
    EXPECT_EQ(back.checksumSha256, m.checksumSha256);
    EXPECT_EQ(back.requiresVersion, m.requiresVersion);
}

TEST(Manifest, VersionsCompareAsNumbers) {
    // As text "2.0.10" would sort before "2.0.9"; part by part, 10 is more than 9.
    EXPECT_EQ(CompareVersions("2.0.10", "2.0.9"), 1);
    EXPECT_EQ(CompareVersions("2.0.9", "2.0.10"), -1);
    // A missing fourth part counts as 0, and below, leading zeros do not change a part's value.
    EXPECT_EQ(CompareVersions("2.0.16", "2.0.16.0"), 0);
    EXPECT_EQ(CompareVersions("2.0.016", "2.0.16"), 0);
    // A part that is no number, or is empty as in "2..1", leaves the order unknown rather than
    // unequal.
    EXPECT_EQ(CompareVersions("2.0.x", "2.0.1"), std::nullopt);
    EXPECT_EQ(CompareVersions("2..1", "2.0.1"), std::nullopt);
    Manifest m;
    EXPECT_EQ(MeetsRequirement(m, "-"), true);  // nothing required
    m.requiresVersion = "2.0.10";
    // Comparing with true looks at the value inside the optional. EXPECT_TRUE would test only
    // whether there is one, and an answer of false would pass.
    EXPECT_EQ(MeetsRequirement(m, "2.0.10"), true);
    EXPECT_EQ(MeetsRequirement(m, "2.0.9"), false);
    // Two parts are enough for a device's version here, though a release must have three or four.
    EXPECT_EQ(MeetsRequirement(m, "2.1"), true);
    // Once something is required, an unreadable version gives no answer instead of false, so
    // callers must handle three outcomes.
    EXPECT_EQ(MeetsRequirement(m, "-"), std::nullopt);
    EXPECT_TRUE(IsReleaseVersion("0.0.0"));
    EXPECT_FALSE(IsReleaseVersion("1.2.3.4.5"));
    EXPECT_FALSE(IsReleaseVersion("1.2.3 "));
    // The last part, 3456789012, is more than a signed 32-bit number can hold (2147483647).
    EXPECT_FALSE(IsReleaseVersion("1.2.3456789012"));
}

}  // namespace
}  // namespace camflash
