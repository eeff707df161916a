/*
 * Feeds DiscoverDevices a scripted device list and the identity of the open device, then checks
 * the table that comes back: its entries, its size limit and which index is selected. A selection
 * of -1 means that no listed entry is the open device.
 */
#include <gtest/gtest.h>

#include "FakeBackend.h"
#include "device/DeviceDiscovery.h"

using namespace camflash;
using namespace camflash::test;

TEST(DeviceDiscovery, SelectionFollowsTheOpenDeviceAndNamesMayRepeat) {
    FakeBackend backend;
    backend.devices = {Entry("a", "Cam"), Entry("b", "Cam"), Entry("c", "Other")};
    DeviceTable t = DiscoverDevices(backend, DeviceIdentity{"b", "/dev/b"});
    ASSERT_EQ(t.entries.size(), 3u);
    // Both "Cam" entries have the same name, so only the identity can pick index 1.
    EXPECT_EQ(t.selected, 1);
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
    EXPECT_TRUE(DiscoverDevices(backend, {}).entries.empty());

    backend.enumerateResult = 0;
    backend.devices.clear();
    // Twelve entries, v0 to v11: the table keeps the first ten in order, so v9 is last and v11 is
    // cut off.
    for (int i = 0; i < 12; ++i) backend.devices.push_back(Entry("v" + std::to_string(i), "C"));
    DeviceTable t = DiscoverDevices(backend, DeviceIdentity{"v11", ""});
    ASSERT_EQ(t.entries.size(), kMaxDevices);
    EXPECT_EQ(t.entries[9].id.key, "v9");
    EXPECT_EQ(t.selected, -1);  // beyond the table: never shown
}
