/*
 * Checks what a simulated camera answers outside a firmware upload: version bytes, the status
 * record, the stored names, and refusals. Requests go straight to a SimCamera, or through
 * CaptureVideo on a SimBackend to see the same answers decoded into a DeviceInfo. Many buffers are
 * filled with 0xEE first, which tells a byte the camera left alone from one it set to zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "SimDriver.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"

using namespace camflash;
using namespace camflash::sim;
using namespace camflash::sim::test;

namespace {

// The string ends at the first zero byte, so the answer must hold one after the name; the 0xEE
// filling would otherwise run into the result.
std::string NameRead(SimCamera& c, uint32_t selector) {
    std::vector<uint8_t> buf(60, 0xEE);
    EXPECT_EQ(c.Handle(kNamingUnit, selector, kGet, buf.data(), 60), 0);
    return std::string(reinterpret_cast<const char*>(buf.data()));
}

// The record is always 64 bytes with zeros after the name, so a name may have at most 64 bytes.
Status NameWrite(SimCamera& c, uint32_t selector, const std::string& name) {
    std::vector<uint8_t> buf(64, 0);
    std::copy(name.begin(), name.end(), buf.begin());
    return c.Handle(kNamingUnit, selector, kSet, buf.data(), 64);
}

}  // namespace

TEST(SimInfo, VersionAnswersCarryTheUsbVersion) {
    SimCameraConfig config;
    // Four different values, one of them the largest a byte can hold, expose swapped parts and
    // signed conversions.
    config.usbVersion = {3, 255, 7, 9};
    auto c = Camera(config);

    // The long selector 4 answer is compared for three version parts, at offsets 9 to 11, and the
    // 60-byte one for all four, at 9 to 12. Selector 14 has them at offset 1, behind the
    // completion byte.
    std::vector<uint8_t> full(2056, 0xEE);
    ASSERT_EQ(Get(*c, 4, full), 0);
    EXPECT_EQ(std::vector<uint8_t>(full.begin() + 9, full.begin() + 12),
              (std::vector<uint8_t>{3, 255, 7}));

    std::vector<uint8_t> short60(60, 0xEE);
    ASSERT_EQ(Get(*c, 4, short60), 0);
    EXPECT_EQ(std::vector<uint8_t>(short60.begin() + 9, short60.begin() + 13),
              (std::vector<uint8_t>{3, 255, 7, 9}));

    std::vector<uint8_t> sel14(2056, 0xEE);
    ASSERT_EQ(Get(*c, 14, sel14), 0);
    EXPECT_EQ(sel14[0], 0);  // no write running: no completion
    EXPECT_EQ(std::vector<uint8_t>(sel14.begin() + 1, sel14.begin() + 5),
              (std::vector<uint8_t>{3, 255, 7, 9}));
}

TEST(SimInfo, DeviceObjectReadsVersionsAndStatus) {
    SimBackend backend(1, {}, SimClock::Manual());
    CaptureVideo video(backend);
    DeviceIdentity id{"sim:0", "sim:0"};
    ASSERT_EQ(video.OpenDevice(&id), 0);

    DeviceInfo info;
    ASSERT_GE(video.ReadDeviceInfo(&info), 0);
    EXPECT_EQ(info.usbVersion, "2.0.15");

    ASSERT_GE(video.QueryStatus(&info), 0);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.cameraVersion, "1.4.2");
    EXPECT_EQ(info.cameraDate, "2026-03-09");
    EXPECT_EQ(info.afVersion, "1.1.0");
    EXPECT_EQ(info.afDate, "2025-11-20");
    EXPECT_EQ(info.mcuVersion, "3.2.1");
    EXPECT_EQ(info.mcuDate, "2026-01-05");

    // With selector 4 refused, the device object falls back to selector 14's four parts.
    SimCameraConfig refused;
    // Node 2 is the main unit, 4 the selector. The new configuration acts on the camera behind the
    // device that is already open, so no second OpenDevice is needed.
    refused.faults.push_back(SimFault{2, 4u});
    backend.camera(0).SetConfig(refused);
    ASSERT_GE(video.ReadDeviceInfo(&info), 0);
    // The camera's version is 2, 0, 15, 0. Selector 4 gave "2.0.15" above, so the extra ".0"
    // proves that the text now comes from selector 14.
    EXPECT_EQ(info.usbVersion, "2.0.15.0");
}

TEST(SimInfo, StatusAnswerShortFormAndConfiguredStatusByte) {
    SimCameraConfig config;
    config.statusByte = 0x42;
    config.statusGroups[0] = 0;  // no camera group
    auto c = Camera(config);
    std::vector<uint8_t> three(3, 0xEE);
    ASSERT_EQ(Get(*c, 9, three), 0);
    // The status byte comes first and the group bytes follow it: the cleared group byte 0 is
    // answer byte 1, while byte 2 keeps its default of 4.
    EXPECT_EQ(three, (std::vector<uint8_t>{0x42, 0, 4}));
    std::vector<uint8_t> sixty(60, 0xEE);
    ASSERT_EQ(Get(*c, 9, sixty), 0);
    EXPECT_EQ(sixty[0], 0x42);
    EXPECT_EQ(sixty[8], 1);   // autofocus group still there
    EXPECT_EQ(sixty[59], 0);  // reserved tail cleared
}

TEST(SimInfo, NamesAreStoredAndFactoryResetRestoresThem) {
    auto c = Camera();
    EXPECT_EQ(NameRead(*c, 1), "Simulated Conference Camera");
    EXPECT_EQ(NameRead(*c, 2), "Simulated Conference Microphone");

    // A name of 32 bytes has to come back whole, with the terminating zero supplied by the
    // camera's answer.
    const std::string longest(32, 'x');
    ASSERT_EQ(NameWrite(*c, 1, "Desk Cam"), 0);
    ASSERT_EQ(NameWrite(*c, 2, longest), 0);
    EXPECT_EQ(NameRead(*c, 1), "Desk Cam");
    EXPECT_EQ(NameRead(*c, 2), longest);
    // uvcName shows the name stored through selector 1, and uacName the one stored through
    // selector 2, without a request.
    EXPECT_EQ(c->uvcName(), "Desk Cam");

    // Non-ASCII bytes come back as they were given.
    ASSERT_EQ(NameWrite(*c, 1, "\xC9\xE3\xCF\xF1\xCD\xB7"), 0);
    EXPECT_EQ(c->uvcName(), "\xC9\xE3\xCF\xF1\xCD\xB7");

    // Selector 10 with a single zero byte resets both names at once; no restart is needed before
    // they can be seen.
    std::vector<uint8_t> zero(1, 0);
    ASSERT_EQ(Set(*c, 10, zero), 0);
    EXPECT_EQ(c->uvcName(), "Simulated Conference Camera");
    EXPECT_EQ(c->uacName(), "Simulated Conference Microphone");
}

TEST(SimInfo, ShortControlAnswersOnlyItsOwnSize) {
    SimCameraConfig config;
    config.controlLengths[{2, 4}] = 10;  // bytes 0..9: only the first version byte fits
    // Four bytes leave no room for a terminating zero, so the check below takes a fixed range
    // instead of calling NameRead.
    config.controlLengths[{3, 1}] = 4;
    auto c = Camera(config);
    EXPECT_EQ(c->ControlLength(2, 4), 10u);
    EXPECT_EQ(c->ControlLength(2, 9), 60u);
    EXPECT_EQ(c->ControlLength(3, 2), 64u);
    // For a selector the unit does not have, the length is 0.
    EXPECT_EQ(c->ControlLength(2, 99), 0u);

    // Asking for more than the control holds still succeeds. Bytes 0 to 9 are filled, byte 10
    // onwards keeps 0xEE, and the log records the 10 bytes answered, not the 2056 requested.
    std::vector<uint8_t> buf(2056, 0xEE);
    ASSERT_EQ(Get(*c, 4, buf), 0);
    EXPECT_EQ(buf[9], 2);
    EXPECT_EQ(buf[10], 0xEE);
    EXPECT_EQ(buf[2055], 0xEE);
    const auto log = c->log();
    EXPECT_EQ(log.back().bytes.size(), 10u);

    std::vector<uint8_t> name(60, 0xEE);
    ASSERT_EQ(c->Handle(kNamingUnit, 1, kGet, name.data(), 60), 0);
    EXPECT_EQ(std::string(name.begin(), name.begin() + 4), "Simu");
    EXPECT_EQ(name[4], 0xEE);
}

TEST(SimInfo, UnknownRequestsAreRefusedAndLogged) {
    auto c = Camera();
    std::vector<uint8_t> buf(16, 0xEE);
    struct Case {
        const ExtensionUnit* unit;
        uint32_t selector;
        uint32_t direction;
    };
    // The rows are an unknown selector, a GET where only SET is served, a SET where only GET is, a
    // direction that is neither, an unknown naming selector, and upload data before a start.
    const Case cases[] = {
        {&kMainUnit, 99, kGet}, {&kMainUnit, 7, kGet},   {&kMainUnit, 4, kSet},
        {&kMainUnit, 4, 3},     {&kNamingUnit, 3, kGet}, {&kMainUnit, 8, kSet},  // no start
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->Handle(*k.unit, k.selector, k.direction, buf.data(), 16),
                  kStatusInvalidParameter)
            << k.selector;
    }
    // A null buffer is refused despite its length of 60, and this request is logged too, hence one
    // entry more than there are rows.
    EXPECT_EQ(c->Handle(kMainUnit, 4, kGet, nullptr, 60), kStatusInvalidParameter);
    // The rows share one buffer, so this shows that none of the refused GETs wrote to it.
    EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
    const auto log = c->log();
    ASSERT_EQ(log.size(), std::size(cases) + 1);
    EXPECT_EQ(log[1].node, 2u);
    EXPECT_EQ(log[1].selector, 7u);
    EXPECT_EQ(log[1].direction, kGet);
    EXPECT_EQ(log[1].result, kStatusInvalidParameter);
    EXPECT_TRUE(log[1].bytes.empty());
    EXPECT_EQ(log[5].bytes, buf);  // a SET logs what was sent, refused or not
    EXPECT_EQ(log.back().index, std::size(cases));
}
