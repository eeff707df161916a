// The Linux access to cameras in the FX3 ROM bootloader, end to end at the syscall level:
// umockdev emulates sysfs and the usbfs node, and a fake bootloader (the simulated ROM)
// answers USBDEVFS_CONTROL. Faults: a chosen request stalls (EPIPE), the device vanishes
// (ENODEV) from a chosen request on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

#include "BootImageBuilder.h"
#include "UvcTestBed.h"
#include "cli/RamImageCheck.h"
#include "device/linux/LinuxRecoveryBackend.h"
#include "device/sim/SimBootloader.h"
#include "recovery/RamLoader.h"

using namespace camflash;

namespace {

// One device 04B4:00F3 on bus 1 at address 5, its usbfs node answered by a SimBootloader.
class FakeRom {
  public:
    FakeRom() : bed_(umockdev_testbed_new()) {}
    ~FakeRom() {
        g_object_unref(bed_);
        if (base_) g_object_unref(base_);
    }

    void Add(const char* idPath) {
        gchar* syspath = umockdev_testbed_add_device(
            bed_, "usb", "1-4", nullptr, "idVendor", "04b4", "idProduct", "00f3", "busnum", "1",
            "devnum", "5", nullptr, "DEVTYPE", "usb_device", "DEVNAME", "/dev/bus/usb/001/005",
            "ID_PATH", idPath, nullptr);
        ASSERT_NE(syspath, nullptr);
        g_free(syspath);
        // usbfs gives the device descriptor when the node is read.
        gchar* root = umockdev_testbed_get_root_dir(bed_);
        const std::string dir = std::string(root) + "/dev/bus/usb/001";
        g_free(root);
        g_mkdir_with_parents(dir.c_str(), 0755);
        const uint8_t descriptor[18] = {18,   1,    0x00, 0x02, 0, 0, 0, 64, 0xB4,
                                        0x04, 0xF3, 0x00, 0,    0, 1, 2, 0,  1};
        const int fd = ::open((dir + "/005").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, descriptor, sizeof descriptor), 18);
            ::close(fd);
        }
        base_ = umockdev_ioctl_base_new();
        g_signal_connect(base_, "handle-ioctl", G_CALLBACK(&FakeRom::OnIoctl), this);
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(bed_, "/dev/bus/usb/001/005", base_, &error))
            << (error ? error->message : "");
    }

    sim::SimBootloader rom;
    std::set<int> stall;  // requests (from 0) answered with EPIPE
    int goneFrom = -1;    // requests from this one on find the device gone
    int requests = 0;

  private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
        auto* self = static_cast<FakeRom*>(user);
        int result = -1, err = ENOTTY;
        if (umockdev_ioctl_client_get_request(client) == USBDEVFS_CONTROL) {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            UMockdevIoctlData* t =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
            usbdevfs_ctrltransfer c{};
            if (t) std::memcpy(&c, t->data, sizeof c);
            UMockdevIoctlData* data =
                t && c.wLength ? umockdev_ioctl_data_resolve(
                                     t, offsetof(usbdevfs_ctrltransfer, data), c.wLength, nullptr)
                               : nullptr;
            std::lock_guard lock(self->mutex_);
            const int n = self->requests++;
            if (self->goneFrom >= 0 && n >= self->goneFrom) {
                err = ENODEV;
            } else if (self->stall.count(n)) {
                err = EPIPE;
            } else {
                const UsbSetup setup{c.bRequestType, c.bRequest, c.wValue, c.wIndex, c.wLength};
                const Status s = self->rom.Control(setup, data ? data->data : nullptr).status;
                if (s >= 0) {
                    result = s;
                    err = 0;
                } else {
                    err = EPIPE;
                }
            }
            if (data) g_object_unref(data);
            if (t) g_object_unref(t);
        }
        umockdev_ioctl_client_complete(client, result, err);
        return TRUE;
    }

    UMockdevTestbed* bed_;
    UMockdevIoctlBase* base_ = nullptr;
    std::mutex mutex_;
};

class RecoveryUsbfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::UvcTestBed::PreloadActive())
            GTEST_SKIP() << "umockdev's preload library could not be loaded";
        fake = std::make_unique<FakeRom>();
        fake->Add("pci-0000:00:14.0-usb-0:4");
        bytes = [] {
            BootImageBuilder b;
            b.sections = {{0x40000000, std::vector<uint32_t>(2000, 0xA5A5A5A5)}};
            return b.Build();
        }();
        image = CheckRamImage(bytes.data(), bytes.size());
    }

    std::unique_ptr<RecoveryChannel> Open() {
        std::vector<RecoveryDevice> list;
        EXPECT_EQ(backend.Enumerate(list), kStatusOk);
        EXPECT_EQ(list.size(), 1u);
        std::unique_ptr<RecoveryChannel> channel;
        if (list.size() == 1) {
            EXPECT_EQ(backend.Open(list[0], channel), kStatusOk);
        }
        return channel;
    }

    std::unique_ptr<FakeRom> fake;
    LinuxRecoveryBackend backend;
    std::vector<uint8_t> bytes;
    RamImage image;
};

TEST_F(RecoveryUsbfsTest, ListsTheDeviceByPortWithItsUsbfsNode) {
    std::vector<RecoveryDevice> list;
    ASSERT_EQ(backend.Enumerate(list), kStatusOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "pci-0000:00:14.0-usb-0:4");
    EXPECT_EQ(list[0].node, "/dev/bus/usb/001/005");
    EXPECT_EQ(list[0].bus, 1);
    EXPECT_EQ(list[0].address, 5);
}

TEST_F(RecoveryUsbfsTest, LoadsThroughTheControlIoctlAndJumps) {
    auto channel = Open();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(image.ok());
    RamLoader loader(*channel, bytes, image);
    const RamLoadResult r = loader.Load(nullptr, nullptr);
    ASSERT_EQ(r.outcome, RamLoadResult::Outcome::Loaded);
    ASSERT_EQ(fake->rom.writes().size(), 2u);  // 8000 bytes: 4096 + 3904
    EXPECT_EQ(fake->rom.writes()[1].address, 0x40001000u);
    EXPECT_EQ(fake->rom.Read(0x40000000, 8000),
              std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + 8000));
    EXPECT_GE(loader.Jump(), 0);
    EXPECT_EQ(fake->rom.lastJump(), 0x40000000u);
}

TEST_F(RecoveryUsbfsTest, AStallIsTriedOnceMoreAndTwoStopTheLoad) {
    fake->stall = {2};  // the write of the second chunk
    auto channel = Open();
    ASSERT_TRUE(channel);
    RamLoadResult r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Loaded);
    EXPECT_EQ(r.retries, 1);

    fake->requests = 0;
    fake->stall = {2, 3};
    r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Refused);
    EXPECT_EQ(r.address, 0x40001000u);
    EXPECT_EQ(ErrnoFromStatus(r.status), EPIPE);
}

TEST_F(RecoveryUsbfsTest, ADeviceThatVanishesMidLoadIsGone) {
    fake->goneFrom = 3;
    auto channel = Open();
    ASSERT_TRUE(channel);
    const RamLoadResult r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Gone);
    EXPECT_EQ(r.bytes, 4096u);
}

}  // namespace
