// The whole-image check for a RAM load (the loader and the way back: tests/recovery).
#include <gtest/gtest.h>

#include "BootImageBuilder.h"
#include "cli/RamImageCheck.h"

namespace camflash {
namespace {

// Searches the whole problem list, so a case still passes when its fault causes further problems
// or is not reported first.
bool AnyProblemContains(const RamImage& r, const std::string& text) {
    for (const auto& p : r.problems)
        if (p.find(text) != std::string::npos) return true;
    return false;
}

// Two sections in system RAM, one in I-TCM; entry in system RAM.
BootImageBuilder Valid() {
    // The cases below change sections by index, so the order matters: [1] is 12 bytes in system
    // RAM, [2] is 8 bytes in I-TCM. Section 0 ends at 0x40000000 + 6000 = 0x40001770, which leaves
    // a gap before 0x40002000.
    BootImageBuilder b;
    b.entryPoint = 0x40000000;
    b.sections = {{0x40000000, std::vector<uint32_t>(1500, 0x11223344)},
                  {0x40002000, {1, 2, 3}},
                  {0x00000100, {7, 8}}};
    return b;
}

TEST(CheckRamImage, ValidImageGivesItsSections) {
    const auto bytes = Valid().Build();
    const RamImage r = CheckRamImage(bytes.data(), bytes.size());
    // The message is evaluated only on failure, so front() is not called on the empty problem list
    // of an accepted image.
    ASSERT_TRUE(r.ok()) << r.problems.front();
    ASSERT_EQ(r.sections.size(), 3u);
    EXPECT_EQ(r.sections[1].address, 0x40002000u);
    EXPECT_EQ(r.sections[1].length, 12u);
    // The first data starts at 12 (4 bytes of image header, 8 of section length and address), runs
    // for 1500 * 4 = 6000 bytes, and the second section's own 8-byte header follows.
    EXPECT_EQ(r.sections[1].offset, 12u + 6000u + 8u);
    // Data alone, without headers: here 12 and 8 are the three words and two words of the smaller
    // sections.
    EXPECT_EQ(r.totalBytes, 6000u + 12u + 8u);
    EXPECT_EQ(r.entry, 0x40000000u);
}

TEST(CheckRamImage, EachFaultAloneIsRejected) {
    struct Case {
        const char* name;
        // Gets both the builder and the bytes, since some faults are set before building and
        // others can only be made in the finished image.
        std::function<void(BootImageBuilder&, std::vector<uint8_t>&)> breakIt;
        const char* expected;
    };
    auto edit = [](std::function<void(BootImageBuilder&)> f) {
        return [f](BootImageBuilder& b, std::vector<uint8_t>& bytes) {
            f(b);
            bytes = b.Build();
        };
    };
    // The end addresses decide several cases: 0x00003FFC + 8 runs 4 bytes past the I-TCM's end at
    // 0x4000, and offset 5996 is the last word of section 0's 6000 bytes, aligned but already
    // taken. D-TCM is RAM, yet no place for an entry point.
    const Case cases[] = {
        {"misaligned", edit([](auto& b) { b.sections[1].address = 0x40002002; }),
         "not a multiple of 4"},
        {"outside RAM", edit([](auto& b) { b.sections[1].address = 0x20000000; }),
         "does not lie inside the FX3's RAM"},
        {"past the end of system RAM",
         edit([](auto& b) { b.sections[1].address = 0x4007FFF8; }),  // 12 bytes from 8 left
         "does not lie inside the FX3's RAM"},
        {"across two regions", edit([](auto& b) { b.sections[2].address = 0x00003FFC; }),
         "does not lie inside the FX3's RAM"},
        {"overlapping", edit([](auto& b) { b.sections[1].address = 0x40000000 + 5996; }),
         "overlap"},
        {"entry outside RAM", edit([](auto& b) { b.entryPoint = 0x20000000; }),
         "entry point 0x20000000"},
        {"entry in D-TCM", edit([](auto& b) { b.entryPoint = 0x10000000; }),
         "entry point 0x10000000"},
        {"no entry",
         [](BootImageBuilder& b, std::vector<uint8_t>& bytes) {
             bytes = b.Build();
             bytes.resize(bytes.size() - 12);  // without the entry record and the checksum
         },
         "no terminating zero-length record"},
        {"bad checksum",
         [](BootImageBuilder& b, std::vector<uint8_t>& bytes) {
             bytes = b.Build();
             bytes[bytes.size() - 1] ^= 0x01;
         },
         "checksum"},
        {"trailing bytes",
         [](BootImageBuilder& b, std::vector<uint8_t>& bytes) {
             bytes = b.Build();
             bytes.insert(bytes.end(), 4, 0);
         },
         "follow the checksum"},
        {"wrong type",
         [](BootImageBuilder& b, std::vector<uint8_t>& bytes) {
             b.imageType = 0xB2;
             bytes = b.Build();
         },
         "image type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder for each case keeps one fault from carrying over into the next.
        BootImageBuilder b = Valid();
        std::vector<uint8_t> bytes;
        c.breakIt(b, bytes);
        const RamImage r = CheckRamImage(bytes.data(), bytes.size());
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.sections.empty()) << "a rejected image must give nothing to load";
        EXPECT_TRUE(AnyProblemContains(r, c.expected))
            << (r.problems.empty() ? "no problem" : r.problems.front());
    }
}

}  // namespace
}  // namespace camflash
