// The Linux access to cameras in the FX3 ROM bootloader, end to end at the syscall level:
// umockdev emulates sysfs and the usbfs node, and a fake bootloader (the simulated ROM)
// answers USBDEVFS_CONTROL. Faults: a chosen request stalls (EPIPE), the device vanishes
// (ENODEV) from a chosen request on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "PortableTest.h"
#include "UvcTestBed.h"
#include "cli/Camflash.h"
#include "device/linux/LinuxRecoveryBackend.h"
#include "device/sim/SimBootloader.h"
#include "fx3/BootImageBuilder.h"
#include "fx3/RamImage.h"
#include "json/JsonValue.h"
#include "recovery/RamLoader.h"

using namespace camflash;

namespace {

// One device 04B4:00F3 on bus 1 at address 5, its usbfs node answered by a SimBootloader; in a
// test bed of its own, or in one shared with cameras.
class FakeRom {
  public:
    FakeRom() : bed_(umockdev_testbed_new()), ownsBed_(true) {}
    explicit FakeRom(UMockdevTestbed* shared) : bed_(shared), ownsBed_(false) {}
    ~FakeRom() {
        if (ownsBed_) g_object_unref(bed_);
        if (base_) g_object_unref(base_);
    }

    // At USB device `name`, with udev's ID_PATH and the `serial` attribute when not empty.
    void Add(const std::string& idPath, const std::string& name = "1-4",
             const std::string& serial = "") {
        const gchar* attributes[] = {"idVendor",     "04b4",   "idProduct",
                                     "00f3",         "busnum", "1",
                                     "devnum",       "5",      serial.empty() ? nullptr : "serial",
                                     serial.c_str(), nullptr};
        const gchar* properties[] = {"DEVTYPE",
                                     "usb_device",
                                     "DEVNAME",
                                     "/dev/bus/usb/001/005",
                                     idPath.empty() ? nullptr : "ID_PATH",
                                     idPath.c_str(),
                                     nullptr};
        gchar* syspath = umockdev_testbed_add_devicev(bed_, "usb", name.c_str(), nullptr,
                                                      const_cast<gchar**>(attributes),
                                                      const_cast<gchar**>(properties));
        ASSERT_NE(syspath, nullptr);
        syspath_ = syspath;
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

    // Whether the loaded program was started; asked from another thread than the requests'.
    bool Jumped() {
        std::lock_guard lock(mutex_);
        return rom.lastJump().has_value();
    }
    // Out of sysfs, as the device leaves the bus when its program starts.
    void Remove() { umockdev_testbed_remove_device(bed_, syspath_.c_str()); }

    sim::SimBootloader rom;
    // Numbers count control requests since requests was last 0, and a retry takes a number of its
    // own.
    std::set<int> stall;  // requests (from 0) answered with EPIPE
    int goneFrom = -1;    // requests from this one on find the device gone
    int requests = 0;

  private:
    // Completes each ioctl with either a result and errno 0, or -1 and an errno. Anything but
    // USBDEVFS_CONTROL keeps the initial ENOTTY.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
        auto* self = static_cast<FakeRom*>(user);
        int result = -1, err = ENOTTY;
        if (umockdev_ioctl_client_get_request(client) == USBDEVFS_CONTROL) {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            // The argument is an address in the client. The first resolve fetches the transfer
            // struct behind it, the second the buffer that the struct's data field points to.
            UMockdevIoctlData* t =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
            usbdevfs_ctrltransfer c{};
            if (t) std::memcpy(&c, t->data, sizeof c);
            // A request with wLength 0 has no data stage, so the bootloader gets a null pointer.
            UMockdevIoctlData* data =
                t && c.wLength ? umockdev_ioctl_data_resolve(
                                     t, offsetof(usbdevfs_ctrltransfer, data), c.wLength, nullptr)
                               : nullptr;
            std::lock_guard lock(self->mutex_);
            // Counted before a fault is chosen, so failed requests advance the number as well.
            const int n = self->requests++;
            // Takes precedence over a stall and holds for every later number, as a device does not
            // come back by itself. Neither fault reaches the simulated ROM.
            if (self->goneFrom >= 0 && n >= self->goneFrom) {
                err = ENODEV;
            } else if (self->stall.count(n)) {
                err = EPIPE;
            } else {
                const UsbSetup setup{c.bRequestType, c.bRequest, c.wValue, c.wIndex, c.wLength};
                const Status s = self->rom.Control(setup, data ? data->data : nullptr).status;
                if (s >= 0) {
                    // A non-negative status becomes the ioctl's return value, which for usbfs
                    // control transfers is the number of bytes moved.
                    result = s;
                    err = 0;
                } else {
                    err = EPIPE;
                }
            }
            if (data) g_object_unref(data);
            if (t) g_object_unref(t);
        }
        // The client stays blocked in its ioctl until this call, so it has to be reached for
        // unknown requests too.
        umockdev_ioctl_client_complete(client, result, err);
        return TRUE;
    }

    UMockdevTestbed* bed_;
    bool ownsBed_;
    std::string syspath_;
    UMockdevIoctlBase* base_ = nullptr;
    // Taken only in OnIoctl, so tests must set the faults and read the ROM while no request is in
    // flight.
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
            // One section of 2000 words, 8000 bytes, which is more than one 4096-byte chunk, so
            // that the tests can make the second chunk fail.
            b.sections = {{0x40000000, std::vector<uint32_t>(2000, 0xA5A5A5A5)}};
            return b.Build();
        }();
        image = CheckRamImage(bytes.data(), bytes.size());
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. The channel is null
    // unless exactly one device was listed and it opened, so callers check it first.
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

    // Declared first and so destroyed last: the backend is gone before the test bed it talks to.
    std::unique_ptr<FakeRom> fake;
    LinuxRecoveryBackend backend;
    std::vector<uint8_t> bytes;
    RamImage image;
};

// The id is the ID_PATH given to Add, while bus and address are the numbers from the sysfs
// attributes.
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
    // The second chunk starts where the first ended: 0x40000000 + 4096 = 0x40001000.
    EXPECT_EQ(fake->rom.writes()[1].address, 0x40001000u);
    // The section's data starts 12 bytes into the built image, so the comparison skips those.
    EXPECT_EQ(fake->rom.Read(0x40000000, 8000),
              std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + 8000));
    EXPECT_GE(loader.Jump(), 0);
    EXPECT_EQ(fake->rom.lastJump(), 0x40000000u);
}

TEST_F(RecoveryUsbfsTest, AStallIsTriedOnceMoreAndTwoStopTheLoad) {
    // Only request 2 fails; its retry is request 3, which is answered, so the load completes with
    // one retry.
    fake->stall = {2};  // the write of the second chunk
    auto channel = Open();
    ASSERT_TRUE(channel);
    RamLoadResult r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Loaded);
    EXPECT_EQ(r.retries, 1);

    // The count runs on across loads. Without this reset the second load would start beyond 2 and
    // 3 and meet no stall.
    fake->requests = 0;
    fake->stall = {2, 3};
    r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Refused);
    // The load reports the start of the chunk that was refused twice, and its status still carries
    // the errno of the ioctl.
    EXPECT_EQ(r.address, 0x40001000u);
    EXPECT_EQ(ErrnoFromStatus(r.status), EPIPE);
}

TEST_F(RecoveryUsbfsTest, ADeviceThatVanishesMidLoadIsGone) {
    // Request 2, the write of the second chunk, is still answered, yet bytes stays at 4096: a
    // chunk counts only after the request following its write has succeeded too.
    fake->goneFrom = 3;
    auto channel = Open();
    ASSERT_TRUE(channel);
    const RamLoadResult r = RamLoader(*channel, bytes, image).Load(nullptr, nullptr);
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Gone);
    EXPECT_EQ(r.bytes, 4096u);
}

// recover on the Linux backend from start to end: the bootloader at USB port 1-3.2 takes the
// image and starts it, leaves the bus, and the camera comes up at the same port. recover must
// find it there with udev's ID_PATH and without it (a container, a minimal system), where both
// the bootloader's id and the camera's are the kernel's name of the port. -d names the device in
// recovery in each of its forms, the serial number it reports included.
TEST(RecoverOnLinux, FindsTheCameraThatComesUpAtThePortWithAndWithoutIdPath) {
    if (!test::UvcTestBed::PreloadActive())
        GTEST_SKIP() << "umockdev's preload library could not be loaded";
    const std::string folder = test::MakeTempFolder("camflash-recover");
    ASSERT_FALSE(folder.empty());
    const std::string image = folder + "/fw.img";
    {
        BootImageBuilder b;
        b.sections = {{0x40000000, std::vector<uint32_t>(2000, 0xA5A5A5A5)}};
        const std::vector<uint8_t> bytes = b.Build();
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const char* kPath = "pci-0000:00:14.0-usb-0:3.2";
    const struct {
        const char* idPath;  // udev's, of both USB devices; empty: none
        const char* dev;
        const char* id;  // the port recover reports and waits at
    } cases[] = {
        {kPath, kPath, kPath},
        {kPath, "0", kPath},
        {"", "usb-1-3.2", "usb-1-3.2"},
        {"", "/dev/bus/usb/001/005", "usb-1-3.2"},
        {"", "serial:FX3-0042", "usb-1-3.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        test::UvcTestBed bed;
        FakeRom rom(bed.testbed());
        rom.Add(c.idPath, "1-3.2", "FX3-0042");
        {
            // list shows it under the id recover waits at, with the serial number it reports.
            std::FILE* out = test::ScratchFile();
            std::FILE* err = test::ScratchFile();
            ASSERT_TRUE(out && err);
            EXPECT_EQ(RunCamflash({"--backend", "linux", "--json", "list"},
                                  CliStreams{out, err, false, false}),
                      0);
            const std::string text = test::ReadBack(out);
            test::ReadBack(err);
            JsonValue doc;
            ASSERT_TRUE(JsonValue::Parse(text, doc)) << text;
            const JsonValue* recovery = doc.Find("recovery");
            ASSERT_TRUE(recovery && recovery->items().size() == 1) << text;
            EXPECT_EQ(recovery->items()[0].Find("id")->string(), c.id);
            EXPECT_EQ(recovery->items()[0].Find("serial")->string(), "FX3-0042");
            EXPECT_EQ(recovery->items()[0].Find("vendorId")->string(), "04b4");
            EXPECT_EQ(recovery->items()[0].Find("productId")->string(), "00f3");
        }
        std::atomic<bool> finished{false};
        std::thread replug([&] {
            while (!finished && !rom.Jumped())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (finished) return;
            rom.Remove();
            test::CameraSpec spec;
            spec.usbName = "1-3.2";
            spec.usbIdPath = c.idPath;
            bed.AddCamera(spec);
            bed.Uevent(bed.CaptureSyspath(0), "add");
        });
        std::FILE* out = test::ScratchFile();
        std::FILE* err = test::ScratchFile();
        ASSERT_TRUE(out && err);
        const int code = RunCamflash({"--backend", "linux", "--json", "recover", "--yes",
                                      "--ram-only", "--wait=10", "-d", c.dev, image},
                                     CliStreams{out, err, false, false});
        finished = true;
        replug.join();
        const std::string text = test::ReadBack(out);
        const std::string errors = test::ReadBack(err);
        EXPECT_EQ(code, 0) << errors;
        JsonValue doc;
        ASSERT_TRUE(JsonValue::Parse(text, doc)) << text;
        ASSERT_NE(doc.Find("id"), nullptr) << text;
        EXPECT_EQ(doc.Find("id")->string(), c.id);
        const JsonValue* steps = doc.Find("steps");
        ASSERT_TRUE(steps && steps->isArray()) << text;
        ASSERT_EQ(steps->items().size(), 4u) << text;  // check, load, jump, appear
        const JsonValue& appear = steps->items()[3];
        EXPECT_EQ(appear.Find("result")->string(), "success") << text;
        EXPECT_EQ(appear.Find("node")->string(), "/dev/video0") << text;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
