// The parts of camflash that take bytes and arguments: boot image checks, argument parsing,
// name rules, JSON text and the progress arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BootImageBuilder.h"
#include "BootImageInspector.h"
#include "CameraName.h"
#include "CommandLine.h"
#include "FlashProgress.h"
#include "JsonValue.h"

namespace camflash {
namespace {

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

bool AnyProblemContains(const BootImageReport& r, const std::string& text) {
    for (const auto& p : r.problems)
        if (p.find(text) != std::string::npos) return true;
    return false;
}

// Two sections of 3 and 2 words: header 0..3, section 1 record at 4 (data 12..23),
// section 2 record at 24 (data 32..39), terminating record at 40, checksum at 48, length 52.
BootImageBuilder TwoSections() {
    BootImageBuilder b;
    b.controlByte = 0x0C;
    b.entryPoint = 0x40000100;
    b.sections = {{0x40000000, {1, 2, 3}}, {0x40001000, {0xFFFFFFFF, 5}}};
    return b;
}

TEST(InspectBootImage, ValidImageIsSummarised) {
    const auto image = TwoSections().Build();
    ASSERT_EQ(image.size(), 52u);
    const BootImageReport r = InspectBootImage(image.data(), image.size());
    EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems.front());
    EXPECT_EQ(r.sectionCount, 2u);
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[1].words, 2u);
    EXPECT_EQ(r.sections[1].address, 0x40001000u);
    EXPECT_EQ(r.sections[1].offset, 32u);
    EXPECT_TRUE(r.hasEntryPoint);
    EXPECT_EQ(r.entryPoint, 0x40000100u);
    // 1 + 2 + 3 + 0xFFFFFFFF + 5 wraps modulo 2^32.
    EXPECT_EQ(r.storedChecksum, 10u);
    EXPECT_EQ(r.computedChecksum, 10u);
    EXPECT_EQ(r.sizeCode, 6);
    EXPECT_EQ(r.eepromSize, 65536u);
    EXPECT_EQ(r.paddedLength, 64u);
    EXPECT_EQ(r.eepromDevices, 1u);
}

TEST(InspectBootImage, SyntheticImagesOfEverySizeCodePass) {
    for (int code = 0; code < 8; ++code) {
        const auto image =
            BootImageBuilder::Synthetic(200000, 5, 7, static_cast<uint8_t>(code << 1));
        const BootImageReport r = InspectBootImage(image.data(), image.size());
        EXPECT_TRUE(r.ok()) << "code " << code;
        EXPECT_EQ(r.sectionCount, 5u);
        // 200000 is a multiple of 64; devices of 1024 << code bytes.
        EXPECT_EQ(r.eepromDevices, (200000u + (1024u << code) - 1) / (1024u << code));
    }
}

struct BrokenCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> breakIt;
    const char* expected;  // part of the problem text
};

TEST(InspectBootImage, BrokenImagesNameTheirProblem) {
    const BrokenCase cases[] = {
        {"signature", [](auto& b) { b[1] = 'Z'; }, "not \"CY\""},
        {"data image bit", [](auto& b) { b[2] |= 0x01; }, "bit 0 is set"},
        {"reserved bits", [](auto& b) { b[2] |= 0x80; }, "bits 7..6"},
        {"type 0xB1", [](auto& b) { b[3] = 0xB1; }, "0xB1 is not supported"},
        {"type 0xB2", [](auto& b) { b[3] = 0xB2; }, "0xB2 is not supported"},
        {"type 0x00", [](auto& b) { b[3] = 0x00; }, "0x00 is not 0xB0"},
        {"bad checksum", [](auto& b) { b[48] ^= 1; }, "does not match"},
        {"data changed", [](auto& b) { b[12] ^= 0x10; }, "does not match"},
        {"trailing bytes", [](auto& b) { b.insert(b.end(), 4, 0); }, "4 bytes follow"},
        {"odd length", [](auto& b) { b.push_back(0); }, "not a multiple of 4"},
        {"no checksum", [](auto& b) { b.resize(48); }, "ends before the 4-byte checksum"},
        {"truncated section", [](auto& b) { b.resize(20); }, "claims 3 words"},
        {"cut record", [](auto& b) { b.resize(28); }, "is cut off"},
        {"no terminator", [](auto& b) { PutLe32(b, 40, 1); }, "no terminating zero-length"},
        {"lying length", [](auto& b) { PutLe32(b, 4, 0xFFFFFFFF); }, "claims 4294967295 words"},
        {"unaligned address", [](auto& b) { PutLe32(b, 28, 0x40001002); }, "not a multiple of 4"},
        {"address wraps", [](auto& b) { PutLe32(b, 28, 0xFFFFFFFC); }, "runs past"},
        {"too short", [](auto& b) { b.resize(8); }, "shorter than the 4-byte header"},
    };
    for (const BrokenCase& c : cases) {
        auto image = TwoSections().Build();
        c.breakIt(image);
        const BootImageReport r = InspectBootImage(image.data(), image.size());
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(AnyProblemContains(r, c.expected))
            << c.name << ": " << (r.problems.empty() ? "no problem" : r.problems.front());
    }
}

TEST(InspectBootImage, HostileLengthsNeverReadOutsideTheBuffer) {
    // Each length field in turn claims more than the file holds; the copy on the heap has no
    // slack, so an out-of-bounds read shows under the address sanitizer.
    for (uint32_t words : {1u, 2u, 3u, 0x3FFFFFFFu, 0x40000000u, 0xFFFFFFFFu}) {
        auto image = TwoSections().Build();
        PutLe32(image, 24, words);
        std::vector<uint8_t> exact(image.begin(), image.end() - 16);  // cut inside section 2
        const BootImageReport r = InspectBootImage(exact.data(), exact.size());
        EXPECT_FALSE(r.ok());
        EXPECT_LE(r.sections.size(), 2u);
    }
    // A file of nothing but one-word sections lists a bounded number of them.
    std::vector<uint8_t> many{'C', 'Y', 0x0E, 0xB0};
    for (int i = 0; i < 10000; ++i)
        for (uint8_t v : {1, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0}) many.push_back(v);
    const BootImageReport r = InspectBootImage(many.data(), many.size());
    EXPECT_EQ(r.sectionCount, 10000u);
    EXPECT_EQ(r.sections.size(), BootImageReport::kMaxListedSections);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(InspectBootImage(nullptr, 0).ok());
}

TEST(InspectBootImage, SizeLimitIsThatOfTheEepromWriter) {
    auto fits = BootImageBuilder::Synthetic(kMaxBootImageLength);
    EXPECT_TRUE(InspectBootImage(fits.data(), fits.size()).ok());
    fits.insert(fits.end(), 4, 0);
    EXPECT_TRUE(AnyProblemContains(InspectBootImage(fits.data(), fits.size()), "more than 524288"));
}

TEST(ParseCommandLine, AcceptsTheDocumentedForms) {
    const auto p = ParseCommandLine({"--backend", "sim", "--json", "flash", "-d", "/dev/video2",
                                     "--protocol=block", "--yes", "--force", "--wait=5", "fw.img"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.command, CliCommand::Flash);
    EXPECT_EQ(p.line.backend, "sim");
    EXPECT_TRUE(p.line.json);
    EXPECT_EQ(p.line.device, "/dev/video2");
    EXPECT_EQ(p.line.protocol, UploadProtocol::Block);
    EXPECT_TRUE(p.line.yes && p.line.force);
    EXPECT_EQ(p.line.waitSeconds, 5);
    EXPECT_EQ(p.line.file, "fw.img");

    const auto w = ParseCommandLine({"flash", "--wait", "x.img", "-v"});
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.line.waitSeconds, kDefaultWaitSeconds);  // --wait never takes the next word
    EXPECT_EQ(w.line.file, "x.img");
    EXPECT_TRUE(w.line.verbose);

    const auto n = ParseCommandLine({"names", "--uvc", "", "--uac=Mic", "-d", "1"});
    ASSERT_TRUE(n.ok) << n.error;
    EXPECT_EQ(n.line.uvcName, "");  // an empty name reaches the name rules
    EXPECT_EQ(n.line.uacName, "Mic");

    const auto dash = ParseCommandLine({"inspect", "--", "--odd-name.img"});
    ASSERT_TRUE(dash.ok) << dash.error;
    EXPECT_EQ(dash.line.file, "--odd-name.img");

    EXPECT_EQ(ParseCommandLine({"list", "--help"}).line.command, CliCommand::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).line.command, CliCommand::Version);
}

TEST(ParseCommandLine, RejectsWhatIsNotUsable) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"flash"},
        {"flash", "a.img", "b.img"},
        {"inspect"},
        {"list", "-d", "0"},
        {"info", "--yes"},
        {"info", "-d"},
        {"reboot", "--force"},
        {"flash", "--protocol", "usb", "a.img"},
        {"flash", "--wait=0", "a.img"},
        {"flash", "--wait=abc", "a.img"},
        {"flash", "--wait=99999999", "a.img"},
        {"--backend", "windows", "list"},
        {"--backend"},
        {"names", "--uvc"},
        {"inspect", "--uvc", "x", "a.img"},
        {"list", "--json=1"},
        {"list", "--bogus"},
    };
    for (const auto& args : bad) {
        const auto p = ParseCommandLine(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_FALSE(p.error.empty()) << joined;
    }
}

TEST(CameraName, LimitsCountCharactersAndBytes) {
    const std::string cjk = "\xE6\x91\x84";  // one CJK character, 3 bytes in UTF-8
    std::string cjk21, cjk22;
    for (int i = 0; i < 21; ++i) cjk21 += cjk;
    cjk22 = cjk21 + cjk;
    const struct {
        std::string name;
        NameCheck expected;
    } cases[] = {
        {"", NameCheck::Empty},
        {"A", NameCheck::Ok},
        {std::string(32, 'x'), NameCheck::Ok},
        {std::string(33, 'x'), NameCheck::TooManyCharacters},
        {cjk21, NameCheck::Ok},              // 63 bytes
        {cjk22, NameCheck::TooManyBytes},    // 22 characters but 66 bytes
        {std::string("bad\xFF"), NameCheck::InvalidUtf8},
        {std::string("a\0b", 3), NameCheck::InvalidUtf8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCameraName(c.name), c.expected) << c.name.size() << " bytes";
    EXPECT_EQ(CountCharacters(cjk22), 22u);

    const auto buffer = EncodeCameraName(cjk21);
    EXPECT_EQ(std::memcmp(buffer.data(), cjk21.data(), 63), 0);
    EXPECT_EQ(buffer[63], 0);
}

TEST(JsonValue, WritesParseableText) {
    JsonValue doc = JsonValue::Object();
    doc.Set("text", std::string("q\"b\\s\n\x01") + "\xE6\x91\x84")
        .Set("bad", std::string("a\xFF"))
        .Set("n", -5)
        .Set("none", JsonValue())
        .Set("list", JsonValue::Array().Push(true).Push(uint32_t{4000000000u}));
    doc.Set("n", 7);  // replaces, keeps the position
    EXPECT_EQ(doc.Dump(),
              "{\"text\":\"q\\\"b\\\\s\\n\\u0001\xE6\x91\x84\",\"bad\":\"a\xEF\xBF\xBD\","
              "\"n\":7,\"none\":null,\"list\":[true,4000000000]}");
}

TEST(FlashProgress, DecilesAndBar) {
    EXPECT_EQ(FlashProgress::Decile(0, 100), 0);
    EXPECT_EQ(FlashProgress::Decile(9, 100), 0);
    EXPECT_EQ(FlashProgress::Decile(10, 100), 1);
    EXPECT_EQ(FlashProgress::Decile(99, 100), 9);
    EXPECT_EQ(FlashProgress::Decile(100, 100), 10);
    EXPECT_EQ(FlashProgress::Decile(0, 0), 10);
    EXPECT_EQ(FlashProgress::BarLine(131072, 262144, 2.0),
              "[############------------]  50%  128.0 of 256.0 KiB  64.0 KiB/s  0:02 left");
    EXPECT_EQ(FlashProgress::BarLine(0, 1024, 0.0),
              "[------------------------]   0%  0.0 of 1.0 KiB");
}

}  // namespace
}  // namespace camflash
