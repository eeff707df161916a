/*
 * Checks how raw camera answers become the text and flags in DeviceInfo. The first tests cover the
 * plain formatters and the text decoder. The others queue answers on a fake backend, call
 * ReadDeviceInfo or QueryStatus on an opened CaptureVideo, and then check the fields, the returned
 * status and the requests that were made. Answers are used up in request order, so a failed first
 * answer followed by a second one drives the fallback path. Fields preset to "kept" show what a
 * call leaves alone.
 */
#include <gtest/gtest.h>

#include "FakeBackend.h"
#include "device/CaptureVideo.h"

using namespace camflash;
using namespace camflash::test;

namespace {

// Builds a zero-filled answer and sets the listed {index, value} pairs. Indexes are not checked
// against size, so they must lie below it.
std::vector<uint8_t> Answer(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> at) {
    std::vector<uint8_t> a(size, 0);
    for (auto [i, v] : at) a[i] = v;
    return a;
}

}  // namespace

TEST(TextForms, VersionsAndDates) {
    EXPECT_EQ(VersionText(2, 0, 15), "2.0.15");
    EXPECT_EQ(VersionText(255, 255, 255), "255.255.255");
    EXPECT_EQ(FourPartVersionText(1, 0, 0, 3), "1.0.0.3");
    // The year comes high byte first: 0x07E5 is 2021. Month and day are padded to two digits.
    EXPECT_EQ(DateText(0x07, 0xE5, 10, 1), "2021-10-01");
    EXPECT_EQ(DateText(0x07, 0xE5, 3, 9), "2021-03-09");
    EXPECT_EQ(DateText(0x07, 0xE5, 12, 25), "2021-12-25");
    // Out-of-range values are printed as they are, neither clamped nor rejected: 0xFFFF gives
    // 65535, and month 255 keeps its three digits.
    EXPECT_EQ(DateText(0xFF, 0xFF, 255, 0), "65535-255-00");
    EXPECT_EQ(PlainDateText(0x07, 0xE5, 3, 9), "2021-3-9");
}

TEST(TextForms, DeviceTextIsAlwaysValidUtf8) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t max;
        std::string expected;
    };
    // Text ends at the first zero byte or at the length given. Each byte that is not part of a
    // valid sequence becomes one U+FFFD (EF BF BD), so a two-byte fragment gives two of them. The
    // "b" stands in its own literal because after \xBD it would be read as another hex digit.
    const Case cases[] = {
        {{'A', 'B', 0, 'C'}, 17, "AB"},
        {std::vector<uint8_t>(30, 'x'), 17, std::string(17, 'x')},
        {{0xE4, 0xBD, 0xA0, 0xE5, 0xA5, 0xBD}, 17, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {{'a', 0xFF, 'b'},
         17,
         "a\xEF\xBF\xBD"
         "b"},
        {{0xE4, 0xBD}, 17, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // cut sequence
        {{0xC0, 0xAF}, 17, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong
        {{0xED, 0xA0, 0x80}, 17, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    };
    for (const Case& c : cases) {
        // The smaller of the two lengths keeps the decoder from reading past the end of a short
        // vector.
        const std::string s = DecodeDeviceText(c.bytes.data(), std::min(c.max, c.bytes.size()));
        EXPECT_EQ(s, c.expected);
        EXPECT_TRUE(IsValidUtf8(s));
    }
}

TEST(ReadDeviceInfo, Cases) {
    struct Case {
        const char* what;
        std::vector<FakeAnswer> answers;
        Status result;
        std::string usb;
        bool valid;
        size_t calls;
    };
    // The first answer gives three version parts from bytes 9 to 11; if it fails, a second request
    // gives four parts from bytes 1 to 4. The result is that of the last request, and a positive
    // one such as 3 counts as success. A disconnected device ends the call after one request with
    // -1, not with the status the backend gave.
    const Case cases[] = {
        {"selector 4 answers",
         {{0, Answer(2056, {{9, 2}, {10, 0}, {11, 15}})}},
         0,
         "2.0.15",
         true,
         1},
        {"bytes print unsigned",
         {{0, Answer(2056, {{9, 255}, {10, 128}, {11, 0}})}},
         0,
         "255.128.0",
         true,
         1},
        {"selector 14 fallback",
         {{kStatusInvalidParameter, {}}, {3, Answer(2056, {{1, 1}, {2, 0}, {3, 0}, {4, 3}})}},
         3,
         "1.0.0.3",
         true,
         2},
        {"both fail",
         {{kStatusInvalidParameter, {}}, {static_cast<Status>(0x80070005u), {}}},
         static_cast<Status>(0x80070005u),
         "-",
         false,
         2},
        {"device gone on 4", {{kStatusDeviceNotConnected, {}}}, -1, "-", false, 1},
    };
    for (const Case& c : cases) {
        Opened o;
        for (const auto& a : c.answers) o.backend.answers.push_back(a);
        DeviceInfo info;
        info.afDate = "kept";
        EXPECT_EQ(o.video.ReadDeviceInfo(&info), c.result) << c.what;
        EXPECT_EQ(info.usbVersion, c.usb) << c.what;
        EXPECT_EQ(info.valid, c.valid) << c.what;
        // The status stays -1 even when the version was read.
        EXPECT_EQ(info.status, -1) << c.what;
        EXPECT_EQ(info.mcuVersion, "-");
        EXPECT_EQ(info.afVersion, "-");
        EXPECT_EQ(info.cameraVersion, "-");
        EXPECT_EQ(info.cameraDate, "-");
        EXPECT_EQ(info.mcuDate, "-");
        // afDate is the one text field this call does not reset to "-".
        EXPECT_EQ(info.afDate, "kept");
        EXPECT_EQ(o.backend.calls.size(), c.calls) << c.what;
        for (const FakeCall& call : o.backend.calls) EXPECT_EQ(call.length, 2056u);
    }
    // No device is opened on this object, so both calls return -1, with or without a place to put
    // the result.
    FakeBackend backend;
    CaptureVideo video(backend);
    EXPECT_EQ(video.ReadDeviceInfo(nullptr), -1);
    DeviceInfo info;
    EXPECT_EQ(video.ReadDeviceInfo(&info), -1);
    EXPECT_EQ(info.usbVersion, "-");
}

TEST(QueryStatus, StatusAnswerGroups) {
    Opened o;
    // Camera 1.2.3 of 2021-05-07, no AF group, MCU 9.8.7 of 2020-12-25, status 4.
    o.backend.answers.push_back({0, Answer(60, {{0, 4},
                                                {1, 1},
                                                {2, 2},
                                                {3, 3},
                                                {4, 0x07},
                                                {5, 0xE5},
                                                {6, 5},
                                                {7, 7},
                                                {15, 9},
                                                {16, 8},
                                                {17, 7},
                                                {18, 0x07},
                                                {19, 0xE4},
                                                {20, 12},
                                                {21, 25}})});
    DeviceInfo info;
    info.usbVersion = "kept";
    info.afDate = "kept";
    EXPECT_EQ(o.video.QueryStatus(&info), 0);
    EXPECT_EQ(info.status, 4);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.cameraVersion, "1.2.3");
    EXPECT_EQ(info.cameraDate, "2021-05-07");
    // Bytes 8 to 14 are all zero, so the AF version and date become "-", and the preset afDate is
    // overwritten. usbVersion is not part of this answer and keeps its old value.
    EXPECT_EQ(info.afVersion, "-");
    EXPECT_EQ(info.afDate, "-");
    EXPECT_EQ(info.mcuVersion, "9.8.7");
    EXPECT_EQ(info.mcuDate, "2020-12-25");
    EXPECT_EQ(info.usbVersion, "kept");
    ASSERT_EQ(o.backend.calls.size(), 1u);
    EXPECT_EQ(o.backend.calls[0].selector, 9u);
    EXPECT_EQ(o.backend.calls[0].length, 60u);
}

TEST(QueryStatus, TextFormOfTheCameraVersion) {
    Opened o;
    // With a text version in byte 1 onwards, bytes 4 to 7 hold characters, so the camera date is
    // taken from bytes 18 to 21 and printed without padding: 2021-3-9. The AF group keeps its
    // place and its padded date.
    auto a = Answer(60, {{0, 1},
                         {8, 3},
                         {9, 1},
                         {10, 4},
                         {11, 0x07},
                         {12, 0xE5},
                         {13, 1},
                         {14, 2},
                         {18, 0x07},
                         {19, 0xE5},
                         {20, 3},
                         {21, 9}});
    const char text[] = "1A2B3C4D5E6F7G8H9I";  // 18 characters: only 17 are taken
    std::copy(text, text + 7, a.begin() + 1);  // bytes 1..7 text, byte 8 starts the AF group
    o.backend.answers.push_back({0, a});
    DeviceInfo info;
    EXPECT_EQ(o.video.QueryStatus(&info), 0);
    // Text runs from byte 1 to the first zero (or 17 bytes): here the AF bytes follow.
    EXPECT_EQ(info.cameraVersion.substr(0, 7), "1A2B3C4");
    // Byte 12 is 0xE5 with no continuation byte after it, so copying the bytes unchanged would
    // give invalid UTF-8.
    EXPECT_TRUE(IsValidUtf8(info.cameraVersion));
    EXPECT_EQ(info.cameraDate, "2021-3-9");
    EXPECT_EQ(info.afVersion, "3.1.4");
    EXPECT_EQ(info.afDate, "2021-01-02");
    EXPECT_EQ(info.status, 1);
}

TEST(QueryStatus, FallsBackToTheUsbVersion) {
    Opened o;
    o.backend.answers.push_back({kStatusInvalidParameter, {}});
    // Here the version has four parts, from bytes 9 to 12, and a leading V, unlike the three parts
    // ReadDeviceInfo takes from bytes 9 to 11.
    o.backend.answers.push_back({0, Answer(60, {{9, 1}, {10, 2}, {11, 3}, {12, 4}})});
    DeviceInfo info;
    EXPECT_EQ(o.video.QueryStatus(&info), 0);
    EXPECT_EQ(info.usbVersion, "V1.2.3.4");
    // The fallback answer carries no status, so it stays -1 although the info is valid.
    EXPECT_EQ(info.status, -1);
    EXPECT_TRUE(info.valid);
    ASSERT_EQ(o.backend.calls.size(), 2u);
    EXPECT_EQ(o.backend.calls[1].selector, 4u);
    EXPECT_EQ(o.backend.calls[1].length, 60u);

    Opened both;
    both.backend.answers.push_back({kStatusInvalidParameter, {}});
    both.backend.answers.push_back({kStatusInvalidParameter, {}});
    DeviceInfo none;
    none.usbVersion = "kept";
    EXPECT_EQ(both.video.QueryStatus(&none), kStatusInvalidParameter);
    EXPECT_FALSE(none.valid);
    // When both requests fail the old USB version survives, whereas ReadDeviceInfo resets it to
    // "-".
    EXPECT_EQ(none.usbVersion, "kept");
    EXPECT_EQ(none.cameraVersion, "-");
}
