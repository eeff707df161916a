// The one parser of the boot image and inspect's report made from it: the summary, every
// format fault by its text, hostile lengths, and the faults that keep the ROM from starting an
// image, which --force cannot pass.
#include <gtest/gtest.h>

#include <functional>

#include "BootImageFixtures.h"
#include "fx3/BootImageBuilder.h"
#include "fx3/BootImageReport.h"
#include "fx3/EepromImageCheck.h"

namespace camflash {
namespace {

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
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

TEST(BootImageLayout, PaddingAndDeviceSizes) {
    EXPECT_EQ(PaddedLength(0), 0u);
    EXPECT_EQ(PaddedLength(1), 64u);
    EXPECT_EQ(PaddedLength(64), 64u);
    EXPECT_EQ(PaddedLength(65), 128u);
    EXPECT_EQ(PaddedLength(524288), 524288u);
    EXPECT_EQ(PaddedLength(524287), 524288u);
    for (uint8_t code = 0; code < 8; ++code)
        EXPECT_EQ(EepromDeviceSize(static_cast<uint8_t>(code << 1)), 1024u << code);
}

// What the parser leaves in its model for each way the record list can end.
TEST(ParseBootImage, RecordsEndWhereTheBytesDo) {
    const auto image = TwoSections().Build();
    struct Case {
        size_t length;
        BootImage::Records records;
        uint64_t stopOffset;
        size_t sections;
    };
    const Case cases[] = {
        {52, BootImage::Records::Complete, 48, 2}, {48, BootImage::Records::NoChecksum, 48, 2},
        {44, BootImage::Records::CutOff, 40, 2},   {36, BootImage::Records::Overrun, 24, 1},
        {11, BootImage::Records::NotRead, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const BootImage parsed = ParseBootImage(image.data(), c.length);
        EXPECT_EQ(parsed.records, c.records);
        EXPECT_EQ(parsed.stopOffset, c.stopOffset);
        EXPECT_EQ(parsed.sections.size(), c.sections);
        EXPECT_EQ(parsed.hasEntryPoint, c.length >= 48);
    }
    EXPECT_EQ(ParseBootImage(nullptr, 52).fileLength, 0u);
}

// The images the ROM cannot start: each is refused with its own text and marked as beyond
// --force, while the EEPROM writer's own check, which looks at the header only, passes them.
TEST(RomStartFaults, UnrunnableImagesAreNamed) {
    struct Case {
        const char* name;
        std::function<void(BootImageBuilder&)> breakIt;
        const char* expected;
    };
    const Case cases[] = {
        {"section in no RAM", [](auto& b) { b.sections[1].address = 0x20000000; },
         "does not lie inside the FX3's RAM"},
        {"past the end of system RAM", [](auto& b) { b.sections[1].address = 0x4007FFFC; },
         "does not lie inside the FX3's RAM"},
        {"across I-TCM's end", [](auto& b) { b.sections[0].address = 0x00003FF8; },
         "does not lie inside the FX3's RAM"},
        {"overlapping", [](auto& b) { b.sections[1].address = 0x40000008; }, "overlap"},
        {"entry in D-TCM", [](auto& b) { b.entryPoint = 0x10000000; }, "entry point 0x10000000"},
        {"entry at 0xFFFFFFFC", [](auto& b) { b.entryPoint = 0xFFFFFFFC; },
         "entry point 0xFFFFFFFC"},
        {"entry not a word", [](auto& b) { b.entryPoint = 0x40000002; }, "entry point 0x40000002"},
        {"no sections", [](auto& b) { b.sections.clear(); }, "has no sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootImageBuilder b = TwoSections();
        c.breakIt(b);
        const auto image = b.Build();
        const BootImageReport r = InspectBootImage(image.data(), image.size());
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.romCanStart);
        EXPECT_TRUE(AnyProblemContains(r, c.expected))
            << (r.problems.empty() ? "no problem" : r.problems.front());
        EXPECT_EQ(CheckBootImage(image.data(), image.size(), nullptr), kImageOk);
    }
    // A record list without its end leaves the ROM without an entry point.
    const auto cut = TwoSections().Build();
    EXPECT_FALSE(InspectBootImage(cut.data(), 40).romCanStart);
}

// Faults the ROM gets past leave the image startable: --force may write it.
TEST(RomStartFaults, FormatFaultsAloneLeaveTheImageStartable) {
    auto image = TwoSections().Build();
    image[48] ^= 1;  // checksum
    image.insert(image.end(), 4, 0);
    const BootImageReport r = InspectBootImage(image.data(), image.size());
    EXPECT_EQ(r.problems.size(), 2u);
    EXPECT_TRUE(r.romCanStart);
}

// A sound image in each region: code in I-TCM, data in D-TCM beside code elsewhere, code in
// system RAM up to its last word.
TEST(RomStartFaults, EachRegionTakesASoundImage) {
    struct Case {
        const char* name;
        std::vector<BootImageBuilder::Section> sections;
        uint32_t entry;
    };
    const Case cases[] = {
        {"I-TCM", {{0x00000000, std::vector<uint32_t>(4096, 1)}}, 0x00000100},
        {"D-TCM", {{0x10000000, std::vector<uint32_t>(2048, 2)}, {0x40000000, {3}}}, 0x40000000},
        {"system RAM", {{0x4007FFF0, {4, 5, 6, 7}}}, 0x4007FFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootImageBuilder b;
        b.sections = c.sections;
        b.entryPoint = c.entry;
        const auto image = b.Build();
        const BootImageReport r = InspectBootImage(image.data(), image.size());
        EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems.front());
        EXPECT_TRUE(r.romCanStart);
    }
}

TEST(BootImageBuilder, SyntheticImagesNeedASection) {
    EXPECT_TRUE(BootImageBuilder::Synthetic(64, 0).empty());
    EXPECT_TRUE(BootImageBuilder::Synthetic(27, 1).empty());
    const auto one = BootImageBuilder::Synthetic(28, 1);
    ASSERT_EQ(one.size(), 28u);
    EXPECT_TRUE(InspectBootImage(one.data(), one.size()).ok());
}

}  // namespace
}  // namespace camflash
