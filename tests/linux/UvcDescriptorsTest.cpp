#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "UsbDescriptorBuilder.h"
#include "device/ExtensionUnit.h"
#include "device/linux/UvcDescriptors.h"

using namespace camflash;
using camflash::test::UsbDescriptorBuilder;

namespace {

// Walks a copy in a heap block of exactly the given size, so that a sanitizer build sees any
// read past the end.
int Find(const std::vector<uint8_t>& bytes, const std::array<uint8_t, 16>& guid,
         int configuration = -1, int interface = -1) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return FindExtensionUnitId({exact.get(), bytes.size()}, {guid, configuration, interface});
}

// A camera with two functions: VideoControl interface 0 (main unit 5) and a second
// VideoControl interface 2 (naming unit 9), with streaming and audio interfaces in between.
std::vector<uint8_t> TwoFunctionCamera() {
    return UsbDescriptorBuilder()
        .Configuration(1)
        .VideoControl(0)
        .ExtensionUnit(5, kMainUnit.guid)
        .Interface(1, 0x0E, 0x02)
        .Raw({7, 0x24, 0x01, 1, 0, 0, 0})
        .VideoControl(2)
        .ExtensionUnit(9, kNamingUnit.guid)
        .Interface(3, 0x01, 0x01)
        .Build();
}

}  // namespace

TEST(UvcDescriptors, FindsUnitsByGuidWithinTheNodesInterface) {
    const auto bytes = TwoFunctionCamera();
    struct Case {
        const ExtensionUnit* unit;
        int interface;
        int expected;
    };
    const Case cases[] = {
        {&kMainUnit, 0, 5},  {&kNamingUnit, 2, 9},   // each in its own interface
        {&kMainUnit, 2, -1}, {&kNamingUnit, 0, -1},  // GUID present, but in the other one
        {&kMainUnit, -1, 5}, {&kNamingUnit, -1, 9},  // interface unknown: any VideoControl
        {&kMainUnit, 1, -1},                         // a streaming interface holds no units
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(bytes, c.unit->guid, 1, c.interface), c.expected)
            << c.unit->name << " in interface " << c.interface;
}

TEST(UvcDescriptors, IgnoresUnitsOutsideVideoControlInterfaces) {
    // The same class-specific bytes under a vendor interface and a VideoStreaming interface.
    const auto bytes = UsbDescriptorBuilder()
                           .Configuration(1)
                           .Interface(0, 0xFF, 0x01)
                           .ExtensionUnit(5, kMainUnit.guid)
                           .Interface(1, 0x0E, 0x02)
                           .ExtensionUnit(6, kMainUnit.guid)
                           .Build();
    EXPECT_EQ(Find(bytes, kMainUnit.guid), -1);
}

TEST(UvcDescriptors, LooksOnlyInTheActiveConfiguration) {
    const auto bytes = UsbDescriptorBuilder()
                           .Configuration(1)
                           .VideoControl(0)
                           .ExtensionUnit(4, kNamingUnit.guid)
                           .Configuration(2)
                           .VideoControl(0)
                           .ExtensionUnit(7, kMainUnit.guid)
                           .Build();
    EXPECT_EQ(Find(bytes, kMainUnit.guid, 1, 0), -1);
    EXPECT_EQ(Find(bytes, kMainUnit.guid, 2, 0), 7);
    EXPECT_EQ(Find(bytes, kNamingUnit.guid, 2, 0), -1);
    EXPECT_EQ(Find(bytes, kMainUnit.guid, 3, 0), -1);  // no such configuration
    // Active configuration unknown: the first one.
    EXPECT_EQ(Find(bytes, kNamingUnit.guid, -1, 0), 4);
    EXPECT_EQ(Find(bytes, kMainUnit.guid, -1, 0), -1);
}

TEST(UvcDescriptors, MalformedDescriptorsFindNothingPastTheDamage) {
    const std::vector<uint8_t> head =
        UsbDescriptorBuilder().Configuration(1).VideoControl(0).Build();
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = head;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    std::vector<uint8_t> unit = {24, 0x24, 0x06, 5};
    unit.insert(unit.end(), kMainUnit.guid.begin(), kMainUnit.guid.end());
    unit.insert(unit.end(), {1, 1, 1, 1, 0xFF, 0});
    std::vector<uint8_t> unitZeroId = unit;
    unitZeroId[3] = 0;
    std::vector<uint8_t> tooShort(unit.begin(), unit.begin() + 19);  // GUID cut by one byte
    tooShort[0] = 19;
    std::vector<uint8_t> overlong = unit;
    overlong[0] = 200;  // claims more than is there
    const std::vector<uint8_t> zeroLength = {0, 0x24, 0x06};

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        {"well formed", with(unit), 5},
        {"empty", {}, -1},
        {"one byte", {18}, -1},
        {"unit id 0", with(unitZeroId), -1},
        {"too short for a GUID", with(tooShort), -1},
        {"length past the end", with(overlong), -1},
        {"zero length before the unit", with([&] {
             std::vector<uint8_t> v = zeroLength;
             v.insert(v.end(), unit.begin(), unit.end());
             return v;
         }()),
         -1},
        {"length one", with({1, 0x24}), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.bytes, kMainUnit.guid, 1, 0), c.expected) << c.what;
}

// Every prefix and every single-byte change of a real-looking set: the walk never reads outside
// the input (checked by the sanitizer builds) and answers either the true id or nothing.
TEST(UvcDescriptors, TruncatedOrCorruptedInputStaysInBounds) {
    const auto bytes = TwoFunctionCamera();
    const size_t namingEnd = bytes.size() - 9;  // only interface 3 follows the naming unit
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
        EXPECT_EQ(Find(prefix, kNamingUnit.guid, 1, 2), n >= namingEnd ? 9 : -1) << "prefix " << n;
    }
    const auto guidAt =
        std::search(bytes.begin(), bytes.end(), kMainUnit.guid.begin(), kMainUnit.guid.end());
    const size_t idOffset = static_cast<size_t>(guidAt - bytes.begin()) - 1;
    ASSERT_EQ(bytes[idOffset], 5);
    const uint8_t values[] = {0x00, 0x01, 0x02, 0x09, 0x7F, 0xFF};
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (uint8_t v : values) {
            std::vector<uint8_t> changed = bytes;
            changed[i] = v;
            const int id = Find(changed, kMainUnit.guid, 1, 0);
            // Damage elsewhere can hide the unit but never invent another id.
            const int real = i == idOffset ? (v == 0 ? -1 : v) : 5;
            EXPECT_TRUE(id == -1 || id == real) << "byte " << i << " = " << int{v} << ": " << id;
        }
    }
}

// The card keeps 31 bytes of uvcvideo's name: the whole one comes from the USB strings, and a
// card that is not a cut form of them stays as it is.
TEST(WholeCardName, RestoresTheNameV4l2Cut) {
    const std::string a32 = "Conference Camera Room 12 North!";  // 32 bytes
    const std::string cjk = "\u4f1a\u8bae\u5ba4\u6444\u50cf\u5934\u4f1a\u8bae\u5ba4\u6444\u50cf";
    struct Case {
        const char* what;
        std::string card, product, interfaceName, expected;
    };
    const Case cases[] = {
        {"one character", "K", "K", "", "K"},
        {"31 bytes fit", a32.substr(0, 31), a32.substr(0, 31), "", a32.substr(0, 31)},
        {"32 bytes", a32.substr(0, 31), a32, "", a32},
        {"cut inside a character", cjk.substr(0, 30) + "\xEF\xBF\xBD", cjk, "", cjk},
        {"product and function", "Room Cam: Conference Camera Vid", "Room Cam",
         "Conference Camera Video", "Room Cam: Conference Camera Video"},
        {"long product with a function", a32.substr(0, 31), a32, "Video", a32},
        {"another card", "Integrated Webcam", a32, "", "Integrated Webcam"},
        {"another function string", "Room Cam: Something Else Entire", "Room Cam", "Video",
         "Room Cam: Something Else Entire"},
        {"no strings", a32.substr(0, 31), "", "", a32.substr(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WholeCardName(c.card, c.product, c.interfaceName), c.expected);
    }
}
