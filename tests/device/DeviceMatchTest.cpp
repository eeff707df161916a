// The one reading of -d: index, node, id and "serial:TEXT", over the camera list, the list of
// devices in recovery and the lasting names a history line keeps.
#include <gtest/gtest.h>

#include "device/DeviceMatch.h"

using namespace camflash;

namespace {

const std::vector<DeviceEntry> kCameras = {
    {{"k0", "/dev/video0", "pci-0000:00:14.0-usb-0:1", "SN-A"}, "Cam"},
    {{"k2", "/dev/video2", "pci-0000:00:14.0-usb-0:2", ""}, "Cam"},
    // The same serial number twice, and a node that is another camera's id.
    {{"k4", "/dev/video4", "pci-0000:00:14.0-usb-0:3", "SN-A"}, "Cam"},
    {{"k6", "pci-0000:00:14.0-usb-0:2", "", ""}, "Odd"},
};

TEST(DeviceMatch, EachFormOfDOverTheCameraList) {
    const struct {
        const char* dev;
        std::vector<size_t> found;
    } cases[] = {
        {"0", {0}},
        {"3", {3}},
        {"4", {}},        // past the list
        {"0000001", {}},  // too long to be an index `list` prints
        {"/dev/video2", {1}},
        {"pci-0000:00:14.0-usb-0:1", {0}},
        {"pci-0000:00:14.0-usb-0:2", {3}},  // a node before an id
        {"serial:SN-A", {0, 2}},            // two cameras: only the index tells them apart
        {"serial:", {}},                    // cameras without a serial are not named by none
        {"serial:SN", {}},                  // no prefix match
        {"SN-A", {}},                       // a serial needs its prefix
        {"", {}},
        {"/dev/video9", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        EXPECT_EQ(MatchDevices(kCameras, c.dev), c.found);
    }
}

TEST(DeviceMatch, DevicesInRecoveryByIndexNodeIdAndSerial) {
    std::vector<RecoveryDevice> list(2);
    list[0].id = "usb-1-3.2";
    list[0].node = "/dev/bus/usb/001/005";
    list[1].id = "usb-1-4";
    list[1].node = "/dev/bus/usb/001/007";
    list[1].serial = "FX3-0042";
    const struct {
        const char* dev;
        std::vector<size_t> found;
    } cases[] = {
        {"1", {1}},       {"/dev/bus/usb/001/005", {0}}, {"usb-1-3.2", {0}},
        {"usb-1-4", {1}}, {"serial:FX3-0042", {1}},      {"serial:", {}},
        {"2", {}},        {"/dev/video0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        EXPECT_EQ(MatchDevices(list, c.dev), c.found);
    }
}

TEST(DeviceMatch, AHistoryLineIsNamedByItsIdOrSerialOnly) {
    const struct {
        const char* id;
        const char* serial;
        const char* dev;
        bool matches;
    } cases[] = {
        {"sim-port-1", "ROOM-7", "sim-port-1", true},
        {"sim-port-1", "ROOM-7", "serial:ROOM-7", true},
        {"sim-port-1", "ROOM-7", "serial:ROOM", false},
        {"sim-port-1", "", "serial:", false},
        {"", "", "", false},
        {"sim-port-1", "ROOM-7", "ROOM-7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        EXPECT_EQ(MatchesIdOrSerial(c.id, c.serial, c.dev), c.matches);
    }
    EXPECT_TRUE(NamesAnIndex("12"));
    EXPECT_FALSE(NamesAnIndex(""));
    EXPECT_FALSE(NamesAnIndex("sim:1"));
}

}  // namespace
