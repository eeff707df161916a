#include <gtest/gtest.h>

#include <cstdlib>

#include "PortableTest.h"
#include "SimDriver.h"
#include "device/backends/BackendFactory.h"
#include "device/sim/SimBackend.h"

using namespace camflash;
using namespace camflash::sim;
using namespace camflash::sim::test;

namespace {

// A parse failure is recorded but does not stop the test, which then goes on with whatever the
// settings hold.
SimSettings Parse(const std::string& text) {
    SimSettings s;
    std::string error;
    EXPECT_TRUE(ParseSimSettings(text, s, &error)) << text << ": " << error;
    return s;
}

// Result of each of `count` GETs of selector `selector` (0 = alternate 4 and 9).
std::vector<Status> Results(SimCamera& c, int count, uint32_t selector) {
    std::vector<Status> out;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> buf(60);
        // Alternation starts with selector 4: requests 0, 2 and 4 read selector 4, requests 1 and
        // 3 read selector 9.
        const uint32_t sel = selector ? selector : (i % 2 ? 9u : 4u);
        out.push_back(Get(c, sel, buf));
    }
    return out;
}

constexpr Status kOk = kStatusOk;
// The answer of a fault whose setting gives no code after a slash.
constexpr Status kRefused = kStatusInvalidParameter;
constexpr Status kGone = kStatusDeviceNotConnected;

}  // namespace

TEST(SimConfigParse, AcceptsEverySetting) {
    const SimSettings s = Parse(
        " cameras=2 ; usb=2.0.16.7;delay=5;away=0;status=0x11;completion=0;poll=3,4,1;"
        "length=main:4:60;length=naming:2:16;refuse=main:7;fail=12/0x8007001F;"
        "unplug-after=40;;");
    const SimCameraConfig& c = s.camera;
    EXPECT_EQ(s.cameras, 2u);
    EXPECT_EQ(c.usbVersion, (std::array<uint8_t, 4>{2, 0, 16, 7}));
    EXPECT_EQ(c.delay.count(), 5);
    EXPECT_EQ(c.awayTime.count(), 0);
    EXPECT_EQ(c.statusByte, 0x11);
    ASSERT_TRUE(c.completion.has_value());
    EXPECT_EQ(*c.completion, 0);
    EXPECT_EQ(c.pollSequence, (std::vector<uint8_t>{3, 4, 1}));
    EXPECT_EQ(c.controlLengths.at({2, 4}), 60u);
    EXPECT_EQ(c.controlLengths.at({3, 2}), 16u);
    ASSERT_EQ(c.faults.size(), 3u);
    EXPECT_EQ(c.faults[0].node, 2u);
    EXPECT_EQ(c.faults[0].selector, 7u);
    EXPECT_EQ(c.faults[0].scope, SimFault::Scope::Every);
    EXPECT_EQ(c.faults[0].code, kRefused);
    EXPECT_EQ(c.faults[1].selector, std::nullopt);
    EXPECT_EQ(c.faults[1].scope, SimFault::Scope::Only);
    EXPECT_EQ(c.faults[1].index, 12u);
    EXPECT_EQ(c.faults[1].code, kStatusDeviceNotFunctioning);
    EXPECT_EQ(c.faults[2].scope, SimFault::Scope::From);
    EXPECT_EQ(c.faults[2].index, 40u);
    EXPECT_TRUE(c.faults[2].unplug);

    const SimSettings defaults = Parse("");
    EXPECT_EQ(defaults.cameras, 1u);
    EXPECT_EQ(defaults.camera.usbVersion, (std::array<uint8_t, 4>{2, 0, 15, 0}));
    EXPECT_EQ(defaults.camera.awayTime.count(), 1500);
    EXPECT_TRUE(defaults.camera.faults.empty());

    const SimSettings most = Parse("cameras=64;63:serial=LAST;recovery=63");
    EXPECT_EQ(most.cameras, 64u);
    EXPECT_EQ(most.only.at(63).serial, "LAST");
    EXPECT_TRUE(most.only.at(63).recovery);

    // in-use: 1 for good, a larger number for that many milliseconds, 0 not at all.
    const SimSettings inUse = Parse("cameras=3;in-use=2500;0:in-use=1;2:in-use=0");
    EXPECT_FALSE(inUse.camera.inUse);
    EXPECT_EQ(inUse.camera.inUseFor.count(), 2500);
    EXPECT_TRUE(inUse.only.at(0).inUse);
    EXPECT_EQ(inUse.only.at(0).inUseFor.count(), 0);
    EXPECT_FALSE(inUse.only.at(2).inUse);
    EXPECT_EQ(inUse.only.at(2).inUseFor.count(), 0);
    EXPECT_FALSE(defaults.camera.inUse);
    EXPECT_EQ(defaults.camera.inUseFor.count(), 0);
}

TEST(SimConfigParse, RejectsMalformedSettingsWithAReason) {
    struct Case {
        const char* text;
        const char* mentions;
    };
    const Case cases[] = {
        {"cameras=65", "cameras=65"},  // one past the limit
        {"cameras=-1", "cameras=-1"},
        {"cameras", "'cameras' needs a value"},
        {"camera=2", "unknown setting 'camera'"},
        {"usb=2.0", "usb=2.0"},
        {"usb=2.0.15.1.1", "usb=2.0.15.1.1"},
        {"usb=2.0.256", "usb=2.0.256"},
        {"usb=2..15", "usb=2..15"},
        {"delay=fast", "delay=fast"},
        {"status=256", "status=256"},
        {"completion=", "'completion' needs a value"},
        {"poll=3,,1", "poll=3,,1"},
        {"refuse=main", "refuse=main"},
        {"refuse=video:7", "refuse=video:7"},
        {"refuse=main:7@", "refuse=main:7@"},
        {"refuse=main:7@x+", "refuse=main:7@x+"},
        {"refuse=main:7/", "refuse=main:7/"},
        {"refuse=main:7/0x1", "refuse=main:7/0x1"},  // not a failure code
        {"fail=abc", "fail=abc"},
        {"fail=3/later", "fail=3/later"},
        {"length=main:4:0", "length=main:4:0"},
        {"length=*:4:60", "length=*:4:60"},
        {"length=main:4", "length=main:4"},
        {"unplug-after=0x", "unplug-after=0x"},
        {"usb=2.0.15;delay=5;bogus", "unknown setting 'bogus'"},
        {"cameras=2;2:delay=5", "camera 2 configured, but only 2 listed"},
        {"x:delay=5", "bad camera in 'x:delay=5'"},
        {"0:cameras=2", "bad camera in '0:cameras=2'"},
        {"0:delay=soon", "0:delay=soon"},
        {"serial=A\tB", "serial=A\tB"},
        {"usb-id=46d:825", "usb-id takes VVVV:PPPP"},
        {"usb-id=046d-0825", "usb-id=046d-0825"},
        {"usb-id=046g:0825", "usb-id=046g:0825"},
        {"usb-id=046d:08250", "usb-id=046d:08250"},
        // The message names what the key takes.
        {"cameras=99", "bad value in 'cameras=99'; cameras takes 0 to 64"},
        {"usb=2.0", "usb takes a version A.B.C or A.B.C.D, each part 0 to 255"},
        {"away=-1", "away takes milliseconds, 0 to 600000"},
        {"in-use=yes", "in-use takes 0, 1 (in use for good) or milliseconds"},
        {"in-use=600001", "in-use takes 0, 1"},
        {"refuse=video:7", "UNIT *, main or naming"},
        {"status=", "'status' needs a value: a byte, 0 to 255"},
        {"64:delay=5", "a camera's position, 0 to 63"},
        {"next-usb=2.0", "next-usb=2.0"},
        {"0:state=x.json", "bad camera in '0:state=x.json'"},
    };
    for (const Case& k : cases) {
        std::string error;
        auto backend = SimBackend::FromText(k.text, &error);
        EXPECT_EQ(backend, nullptr) << k.text;
        EXPECT_NE(error.find(k.mentions), std::string::npos) << k.text << " -> " << error;
    }
}

TEST(SimConfigParse, EnvironmentReachesTheBackendFactory) {
    camflash::test::SetEnv("CAMFLASH_SIM",
                           "cameras=3;usb=1.2.3;serial=ROOM-A;1:serial=X 7;2:usb-id=046D:0a2f");
    std::string error;
    auto backend = CreateBackend("sim", &error);
    ASSERT_NE(backend, nullptr) << error;
    std::vector<DeviceEntry> entries;
    ASSERT_EQ(backend->Enumerate(entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].id.key, "sim:2");
    EXPECT_EQ(entries[2].id.node, "sim:2");
    EXPECT_EQ(entries[2].name, "Simulated Conference Camera");
    EXPECT_EQ(entries[2].id.port, "sim-port-2");
    EXPECT_EQ(entries[0].id.serial, "ROOM-A");
    EXPECT_EQ(entries[1].id.serial, "X 7");
    EXPECT_EQ(entries[1].id.port, "sim-port-1");
    // The test pair by default; a camera of another model by its own ids.
    EXPECT_EQ(entries[0].id.vendorId, 0x1209);
    EXPECT_EQ(entries[0].id.productId, 0x0001);
    EXPECT_EQ(entries[2].id.vendorId, 0x046D);
    EXPECT_EQ(entries[2].id.productId, 0x0A2F);

    camflash::test::SetEnv("CAMFLASH_SIM", "cameras=two");
    EXPECT_EQ(CreateBackend("sim", &error), nullptr);
    EXPECT_NE(error.find("cameras=two"), std::string::npos) << error;
    camflash::test::UnsetEnv("CAMFLASH_SIM");
}

// "N:key=value" changes camera N alone, on top of the shared entries, whatever their order.
TEST(SimConfigParse, OneCameraApart) {
    // An entry for camera 1 stands before cameras=3, so whether that camera exists can only be
    // judged once the whole text has been read.
    const SimSettings s = Parse("1:refuse=main:14@3;cameras=3;delay=2;1:delay=7;2:completion=0");
    EXPECT_EQ(s.camera.delay, std::chrono::milliseconds(2));
    EXPECT_TRUE(s.camera.faults.empty());
    // The map has entries just for cameras with settings of their own. Each entry is a complete
    // configuration: the shared values with that camera's changes applied.
    ASSERT_EQ(s.only.count(0), 0u);
    ASSERT_EQ(s.only.count(1), 1u);
    EXPECT_EQ(s.only.at(1).delay, std::chrono::milliseconds(7));
    ASSERT_EQ(s.only.at(1).faults.size(), 1u);
    EXPECT_EQ(s.only.at(1).faults[0].index, 3u);
    EXPECT_EQ(s.only.at(2).delay, std::chrono::milliseconds(2));  // the shared value
    EXPECT_EQ(s.only.at(2).completion, std::optional<uint8_t>(0));

    SimBackend backend(Parse("cameras=3;1:refuse=main:4"));
    std::vector<uint8_t> buf(60);
    EXPECT_EQ(Get(backend.camera(0), 4, buf), kOk);
    EXPECT_EQ(Get(backend.camera(1), 4, buf), kRefused);
    EXPECT_EQ(Get(backend.camera(2), 4, buf), kOk);
}

// Which requests each fault hits, counted over the requests it matches.
TEST(SimFaults, RequestPositionsAndCodes) {
    struct Case {
        const char* settings;
        uint32_t selector;  // 0: alternate 4 and 9
        // The number of expected results also decides how many GETs are sent.
        std::vector<Status> results;
    };
    // Positions start at 0. For refuse=main:9@1 the requests go to 4, 9, 4, 9, 4, and the second
    // one to selector 9 is the fourth overall, so that one is refused. A bare position hits once,
    // a trailing + hits from there on, and /gone also ends all later requests. In the last row
    // fail=1 counts request 0 although fail=0 already refused it, so request 1 is refused too.
    const Case cases[] = {
        {"refuse=main:4", 4, {kRefused, kRefused, kRefused}},
        {"refuse=main:4@1", 4, {kOk, kRefused, kOk}},
        {"refuse=main:4@1+", 4, {kOk, kRefused, kRefused}},
        {"refuse=main:9@1", 0, {kOk, kOk, kOk, kRefused, kOk}},  // counts selector 9 only
        {"refuse=naming:*", 4, {kOk, kOk}},
        {"refuse=*:*@2/-5", 0, {kOk, kOk, -5, kOk}},
        {"fail=2", 0, {kOk, kOk, kRefused, kOk}},
        {"fail=1/0x8007001F", 4, {kOk, kStatusDeviceNotFunctioning, kOk}},
        {"fail=1/gone", 0, {kOk, kGone, kGone, kGone}},
        {"refuse=main:4@0/gone", 9, {kOk, kOk}},
        {"unplug-after=2", 0, {kOk, kOk, kGone, kGone}},
        {"fail=0;fail=1;refuse=main:4@1", 4, {kRefused, kRefused, kOk}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settings);
        const SimSettings s = Parse(k.settings);
        // A new camera for each row, because the positions are counted over the life of a camera.
        SimCamera cam(s.camera, SimClock::Manual());
        EXPECT_EQ(Results(cam, static_cast<int>(k.results.size()), k.selector), k.results);
    }
}

TEST(SimFaults, RefusedRequestsDoNotReachTheFirmware) {
    const SimSettings s = Parse("refuse=main:14@1");
    SimCamera cam(s.camera, SimClock::Manual());
    // The 3000 bytes are padded to 3008 and go out on 1024-byte devices as frames of 1024, 1024
    // and 960 bytes. The start command uses selector 7 and is not counted, so position 1 of
    // selector 14 is the second frame.
    const auto image = BootImage(3000, 0x00);
    // The second frame is refused, so the image is incomplete even though the writer goes on.
    EXPECT_EQ(WriteEeprom(cam, image), -1);
    std::vector<uint8_t> reply(2056, 0xEE);
    // This read is position 2 of selector 14, past the fault, so it is answered. The 0xEE filling
    // shows that the 0 came from the camera.
    ASSERT_EQ(Get(cam, 14, reply), 0);
    EXPECT_EQ(reply[0], 0);
    // The refused frame belonged at offset 1024, which therefore still reads as erased.
    EXPECT_EQ(cam.eeprom()[1024], 0xFF);
    const auto log = cam.log();
    // Refused requests are logged as well: entry 0 is the start command, entry 1 the first frame,
    // entry 2 the refused one.
    EXPECT_EQ(log[2].result, kRefused);
    EXPECT_EQ(log[2].selector, 14u);
}
