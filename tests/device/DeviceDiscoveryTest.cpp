/*
 * Runs DiscoverDevices over a fake backend whose device list and result each test sets, and checks
 * the table that comes back: which entries are listed, which one is selected and how many were
 * left out. The open device is passed in as an identity, and the selection is its index in the
 * table, or -1 when it is not there.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "FakeBackend.h"
#include "device/DeviceDiscovery.h"

using namespace camflash;
using namespace camflash::test;

TEST(DeviceDiscovery, SelectionFollowsTheOpenDeviceAndNamesMayRepeat) {
    FakeBackend backend;
    backend.devices = {Entry("a", "Cam"), Entry("b", "Cam"), Entry("c", "Other")};
    DeviceTable t = DiscoverDevices(backend, DeviceIdentity{"b", "/dev/b"});
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.selected, 1);
    // Equal names show that the selection above came from the identity, not the name.
    EXPECT_EQ(t.entries[0].name, t.entries[1].name);

    // The open device has gone: nothing selected.
    backend.devices = {Entry("a", "Cam"), Entry("c", "Other")};
    EXPECT_EQ(DiscoverDevices(backend, DeviceIdentity{"b", "/dev/b"}).selected, -1);
    // Nothing open: nothing selected.
    EXPECT_EQ(DiscoverDevices(backend, {}).selected, -1);
}

TEST(DeviceDiscovery, FailuresAndTheTenEntryLimit) {
    FakeBackend backend;
    backend.enumerateResult = -5;
    backend.devices = {Entry("a", "Cam")};
    // The backend still holds a device, but a negative result must give an empty table.
    EXPECT_TRUE(DiscoverDevices(backend, {}).entries.empty());

    backend.enumerateResult = 0;
    backend.devices.clear();
    for (int i = 0; i < 12; ++i) backend.devices.push_back(Entry("v" + std::to_string(i), "C"));
    // Of v0 to v11 the first ten stay in backend order; v10 and v11 are left out, the open device
    // among them.
    DeviceTable t = DiscoverDevices(backend, DeviceIdentity{"v11", ""}, kMaxDevices);
    ASSERT_EQ(t.entries.size(), kMaxDevices);
    EXPECT_EQ(t.entries[9].id.key, "v9");
    EXPECT_EQ(t.selected, -1);  // beyond the table: never shown
    EXPECT_EQ(t.leftOut, 2u);
}

// Without a limit every device is listed; with one, the devices past it are counted and
// nothing else (a device without an id is neither listed nor counted).
TEST(DeviceDiscovery, EveryDeviceUnlessALimitIsAsked) {
    struct Case {
        int devices;
        size_t limit;
        size_t listed, leftOut;
    };
    const size_t none = std::numeric_limits<size_t>::max();
    const Case cases[] = {{0, none, 0, 0},          {12, none, 12, 0},
                          {64, none, 64, 0},        {10, kMaxDevices, 10, 0},
                          {11, kMaxDevices, 10, 1}, {64, kMaxDevices, 10, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices, limit " + std::to_string(c.limit));
        FakeBackend backend;
        // Placed first, so that listing or counting it would shift the indexes and totals below.
        backend.devices.push_back(Entry("", "no id"));
        for (int i = 0; i < c.devices; ++i)
            backend.devices.push_back(Entry("v" + std::to_string(i), "C"));
        // With 0 devices this is "v-1", which matches nothing.
        const std::string last = "v" + std::to_string(c.devices - 1);
        const DeviceTable t = DiscoverDevices(backend, DeviceIdentity{last, ""}, c.limit);
        ASSERT_EQ(t.entries.size(), c.listed);
        EXPECT_EQ(t.leftOut, c.leftOut);
        if (c.listed > 0) {
            EXPECT_EQ(t.entries.back().id.key, "v" + std::to_string(c.listed - 1));
        }
        // The open device is the last one, so 12 without a limit selects 11, while 11 with a limit
        // of 10 cuts it off and gives -1. With no devices, 0 - 1 is also -1.
        EXPECT_EQ(t.selected, c.leftOut == 0 ? static_cast<int>(c.listed) - 1 : -1);
    }
}
