#include <grp.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "UsbDescriptorBuilder.h"
#include "UvcTestBed.h"
#include "device/CaptureVideo.h"
#include "device/DeviceDiscovery.h"
#include "device/linux/LinuxBackend.h"

using namespace camflash;
using namespace camflash::test;

namespace {

class LinuxBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UvcTestBed::PreloadActive())
            GTEST_SKIP() << "umockdev's preload library could not be loaded";
        bed = std::make_unique<UvcTestBed>();
    }

    std::vector<DeviceEntry> Enumerate() {
        std::vector<DeviceEntry> out;
        EXPECT_EQ(backend.Enumerate(out), kStatusOk);
        return out;
    }
    std::unique_ptr<CameraChannel> OpenOnly() {
        const auto devices = Enumerate();
        EXPECT_EQ(devices.size(), 1u);
        std::unique_ptr<CameraChannel> channel;
        if (devices.size() == 1) {
            EXPECT_EQ(backend.Open(devices[0].id, channel), kStatusOk);
        }
        return channel;
    }

    std::unique_ptr<UvcTestBed> bed;
    LinuxBackend backend;
};

std::vector<FakeUvcCamera::Query> Transfers(const FakeUvcCamera& fake) {
    auto all = fake.queries();
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [](const auto& q) { return q.query != UVC_GET_CUR && q.query != UVC_SET_CUR; }),
              all.end());
    return all;
}

// Permissions do not bind root. Run as root, this starts the current test again in a new
// process as an unprivileged user and gives that run's exit code (77: it could not be
// started); run as anyone else it gives -1 and the test goes on here.
int RerunUnprivileged() {
    if (geteuid() != 0) return -1;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t pid = fork();
    if (pid < 0) return 77;
    if (pid == 0) {
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            _exit(77);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(77);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

}  // namespace

// Two identical cameras, listed out of sysfs order, plus a node of another driver: only the
// capture nodes are listed, by minor number, as two distinct devices under one name.
TEST_F(LinuxBackendTest, ListsCaptureNodesOfIdenticalCamerasInMinorOrder) {
    CameraSpec second;
    second.usbName = "1-1";
    second.captureMinor = 2;
    CameraSpec first;
    first.usbName = "1-2";
    first.captureMinor = 0;
    FakeUvcCamera& fakeSecond = bed->AddCamera(second);  // 1-1 sorts first in sysfs
    FakeUvcCamera& fakeFirst = bed->AddCamera(first);
    bed->AddForeignNode(7);

    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id.node, "/dev/video0");
    EXPECT_EQ(devices[1].id.node, "/dev/video2");
    EXPECT_EQ(devices[0].name, "Conference Camera");
    EXPECT_EQ(devices[1].name, "Conference Camera");
    EXPECT_FALSE(devices[0].id == devices[1].id);
    EXPECT_NE(devices[0].id.key.find(bed->CaptureSyspath(1)), std::string::npos);
    EXPECT_EQ(Enumerate()[1].id, devices[1].id) << "identity must be stable";

    // The table marks the open camera by identity, not by name.
    const DeviceTable table = DiscoverDevices(backend, devices[1].id);
    EXPECT_EQ(table.selected, 1);

    // Each entry opens its own camera.
    uint8_t name[64] = {'S', 'e', 'c', 'o', 'n', 'd'};
    CaptureVideo video(backend);
    ASSERT_GE(video.OpenDevice(&devices[1].id), 0);
    EXPECT_GE(video.NameControl(1, kSet, name, sizeof name), 0);
    EXPECT_EQ(Transfers(fakeSecond).size(), 1u);
    EXPECT_TRUE(Transfers(fakeFirst).empty());
}

// Every camera is listed, however many there are, and each node is probed once per listing.
TEST_F(LinuxBackendTest, ListsEveryCameraProbingEachNodeOnce) {
    constexpr int kCameras = 64;
    std::vector<FakeUvcCamera*> fakes;
    for (int i = 0; i < kCameras; ++i) {
        CameraSpec spec;
        spec.usbName = "1-" + std::to_string(i + 1);
        spec.captureMinor = 2 * i;
        fakes.push_back(&bed->AddCamera(spec));
    }
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), static_cast<size_t>(kCameras));
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(devices[static_cast<size_t>(i)].id.node, "/dev/video" + std::to_string(2 * i));
        EXPECT_EQ(fakes[static_cast<size_t>(i)]->CountCapabilityQueries(false), 1u);
        EXPECT_EQ(fakes[static_cast<size_t>(i)]->CountCapabilityQueries(true), 1u);
    }
    EXPECT_EQ(DiscoverDevices(backend, devices.back().id).selected, kCameras - 1);
}

// The camera's id is where it is plugged in: udev's ID_PATH of its USB device, else the node's
// ID_PATH without the interface, else the kernel's name of the USB device; the serial number
// comes from the USB device when it has one.
TEST_F(LinuxBackendTest, NamesEachCameraByItsUsbPortAndSerial) {
    struct Case {
        const char* usbIdPath;
        const char* nodeIdPath;
        const char* serial;
        const char* port;
    };
    const Case cases[] = {
        {"pci-0000:00:14.0-usb-0:3.2", "pci-0000:00:14.0-usb-0:3.2:1.0", "SN 0042  ",
         "pci-0000:00:14.0-usb-0:3.2"},
        {"", "pci-0000:00:14.0-usb-0:3.2:1.0", "", "pci-0000:00:14.0-usb-0:3.2"},
        {"", "platform-xhci-hcd.1.auto-usb-0:1", "", "platform-xhci-hcd.1.auto-usb-0:1"},
        {"", "", "", "usb-1-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        bed.reset();
        bed = std::make_unique<UvcTestBed>();
        CameraSpec spec;
        spec.usbName = "1-4";
        spec.usbIdPath = c.usbIdPath;
        spec.nodeIdPath = c.nodeIdPath;
        spec.serial = c.serial;
        bed->AddCamera(spec);
        const auto devices = Enumerate();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].id.port, c.port);
        EXPECT_EQ(devices[0].id.serial, *c.serial ? "SN 0042" : "");
        EXPECT_EQ(devices[0].id.node, "/dev/video0");
    }
}

// The vendor and product id come from the same USB device as the serial number, as sysfs writes
// them; either one missing or not four hex digits leaves both unknown (0, 0), since half an id
// names no model.
TEST_F(LinuxBackendTest, TakesTheUsbIdsOfTheCamerasUsbDevice) {
    struct Case {
        const char* idVendor;
        const char* idProduct;
        uint16_t vendorId, productId;
    };
    const Case cases[] = {
        {"046d", "0825", 0x046D, 0x0825},
        {"2BDF", "0A80", 0x2BDF, 0x0A80},
        {"ffff", "0000", 0xFFFF, 0x0000},
        {"", "0825", 0, 0},
        {"046d", "", 0, 0},
        {"46d", "0825", 0, 0},
        {"046d", "0x25", 0, 0},
        {"046g", "0825", 0, 0},
        {"046d", "08250", 0, 0},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < count; ++i) {
        CameraSpec spec;
        spec.usbName = "1-" + std::to_string(i + 1);
        spec.captureMinor = static_cast<int>(2 * i);
        spec.idVendor = cases[i].idVendor;
        spec.idProduct = cases[i].idProduct;
        bed->AddCamera(spec);
    }
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(cases[i].idVendor) + ":" + cases[i].idProduct);
        EXPECT_EQ(devices[i].id.node, "/dev/video" + std::to_string(2 * i));
        EXPECT_EQ(devices[i].id.vendorId, cases[i].vendorId);
        EXPECT_EQ(devices[i].id.productId, cases[i].productId);
    }
}

// Unplugged and back as another node in the same port, the camera keeps its id; the camera in
// the next port has its own.
TEST_F(LinuxBackendTest, KeepsTheIdWhenTheCameraReturnsAsAnotherNode) {
    CameraSpec spec;
    spec.usbName = "1-3.2";
    spec.usbIdPath = "pci-0000:00:14.0-usb-0:3.2";
    spec.captureMinor = 0;
    CameraSpec other = spec;
    other.usbName = "1-3.3";
    other.usbIdPath = "pci-0000:00:14.0-usb-0:3.3";
    other.captureMinor = 2;
    bed->AddCamera(spec);
    bed->AddCamera(other);
    const auto before = Enumerate();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].id.port, "pci-0000:00:14.0-usb-0:3.2");
    EXPECT_EQ(before[1].id.port, "pci-0000:00:14.0-usb-0:3.3");

    bed.reset();  // a fresh bus: the first camera comes back as video4
    bed = std::make_unique<UvcTestBed>();
    spec.captureMinor = 4;
    bed->AddCamera(spec);
    const auto after = Enumerate();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id.node, "/dev/video4");
    EXPECT_EQ(after[0].id.port, before[0].id.port);
    EXPECT_FALSE(after[0].id == before[0].id) << "the key still names the node";
}

// The units are wherever the descriptors say, by GUID; 2 and 3 mean nothing here.
TEST_F(LinuxBackendTest, AddressesUnitsByGuidWhateverTheirIds) {
    CameraSpec spec;
    spec.mainUnitId = 5;
    spec.namingUnitId = 9;
    FakeUvcCamera& fake = bed->AddCamera(spec);
    auto channel = OpenOnly();
    ASSERT_TRUE(channel);
    uint8_t buf[2056] = {};
    EXPECT_EQ(channel->Control(kMainUnit, 4, kGet, buf, sizeof buf), kStatusOk);
    EXPECT_EQ(channel->Control(kNamingUnit, 2, kGet, buf, 64), kStatusOk);
    const auto transfers = Transfers(fake);
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].unit, 5);
    EXPECT_EQ(transfers[0].selector, 4);
    EXPECT_EQ(transfers[1].unit, 9);
    EXPECT_EQ(transfers[1].selector, 2);
}

// A camera whose node cannot reach a unit still opens; only requests to that unit fail, with a
// code that does not close the device.
TEST_F(LinuxBackendTest, MissingUnitFailsRequestsButKeepsTheDeviceOpen) {
    auto cut = UsbDescriptorBuilder()
                   .Configuration(1)
                   .VideoControl(0)
                   .ExtensionUnit(6, kNamingUnit.guid)
                   .ExtensionUnit(4, kMainUnit.guid)
                   .Build();
    cut.resize(cut.size() - 10);  // the main unit's descriptor loses its tail
    struct Case {
        const char* what;
        std::vector<uint8_t> descriptors;
        bool namingWorks;
    };
    const std::vector<Case> cases = {
        {"no descriptors attribute", {}, false},
        {"main unit in another interface",
         UsbDescriptorBuilder()
             .Configuration(1)
             .VideoControl(0)
             .ExtensionUnit(6, kNamingUnit.guid)
             .Interface(1, 0x0E, 0x02)
             .VideoControl(2)
             .ExtensionUnit(4, kMainUnit.guid)
             .Build(),
         true},
        {"truncated descriptors", cut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bed.reset();  // one test bed at a time
        bed.reset();
        bed = std::make_unique<UvcTestBed>();
        CameraSpec spec;
        spec.descriptors = c.descriptors;
        FakeUvcCamera& fake = bed->AddCamera(spec);
        CaptureVideo video(backend);
        const auto devices = Enumerate();
        ASSERT_EQ(devices.size(), 1u);
        ASSERT_GE(video.OpenDevice(&devices[0].id), 0);
        uint8_t buf[64] = {};
        EXPECT_EQ(video.ExtensionControl(9, kGet, buf, 60),
                  StatusFromDeviceError(DeviceError::UnitNotFound));
        EXPECT_TRUE(video.IsOpen());
        EXPECT_EQ(video.NameControl(1, kGet, buf, 60) >= 0, c.namingWorks);
        for (const auto& q : fake.queries()) EXPECT_NE(q.unit, 4) << "main unit was addressed";
    }
}

// A GET of another length than the control's reads the whole control and copies what fits;
// the rest of the caller's buffer is left alone. The control length is asked for once.
TEST_F(LinuxBackendTest, GetOfAnyLengthReadsTheWholeControl) {
    FakeUvcCamera& fake = bed->AddCamera({});
    auto channel = OpenOnly();
    ASSERT_TRUE(channel);
    std::vector<uint8_t> full(2056, 0x00);
    ASSERT_EQ(channel->Control(kMainUnit, 4, kGet, full.data(), 2056), kStatusOk);

    for (uint32_t length : {60u, 3u, 2100u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> buf(2200, 0xA5);
        ASSERT_EQ(channel->Control(kMainUnit, 4, kGet, buf.data(), length), kStatusOk);
        const size_t copied = std::min<size_t>(length, 2056);
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + copied, buf.begin()));
        EXPECT_TRUE(
            std::all_of(buf.begin() + copied, buf.end(), [](uint8_t b) { return b == 0xA5; }));
    }
    for (const auto& q : Transfers(fake)) EXPECT_EQ(q.size, 2056);
    EXPECT_EQ(fake.CountQueries(UVC_GET_LEN), 1u);
}

// A camera that answers a GET short: the caller gets the bytes that came, at its own length
// and at the control's, and the rest of its buffer is left as it was, not filled with what
// the driver had in its buffer.
TEST_F(LinuxBackendTest, ShortAnswerLeavesTheRestOfTheCallersBuffer) {
    FakeUvcCamera& fake = bed->AddCamera({});
    auto channel = OpenOnly();
    ASSERT_TRUE(channel);
    std::vector<uint8_t> full(2056, 0x00);
    ASSERT_EQ(channel->Control(kMainUnit, 4, kGet, full.data(), 2056), kStatusOk);
    ASSERT_EQ(full[9], 2);  // the USB version's first part: the answer is not all zeros

    for (uint32_t length : {60u, 2056u, 8u}) {
        SCOPED_TRACE(length);
        fake.AnswerNextGetShort(12);
        std::vector<uint8_t> buf(length, 0xA5);
        ASSERT_EQ(channel->Control(kMainUnit, 4, kGet, buf.data(), length), kStatusOk);
        const size_t came = std::min<size_t>(length, 12);
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + came, buf.begin()));
        EXPECT_TRUE(
            std::all_of(buf.begin() + came, buf.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

// A SET shorter than the control is zero-padded; a longer one is cut only when the cut bytes
// are zero, and refused otherwise without reaching the device.
TEST_F(LinuxBackendTest, SetIsPaddedOrRefusedToFitTheControl) {
    struct Case {
        uint32_t length;
        int nonZeroAt;  // -1: none past the name
        Status expected;
    };
    const Case cases[] = {
        {60, -1, kStatusOk}, {64, 63, kStatusOk},
        {70, -1, kStatusOk}, {70, 66, StatusFromDeviceError(DeviceError::LengthMismatch)},
        {0, -1, kStatusOk},
    };
    FakeUvcCamera& fake = bed->AddCamera({});
    auto channel = OpenOnly();
    ASSERT_TRUE(channel);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.nonZeroAt);
        std::vector<uint8_t> name(80, 0);
        const char text[] = "Meeting Room";
        std::copy(text, text + sizeof text - 1, name.begin());
        if (c.nonZeroAt >= 0) name[c.nonZeroAt] = 0x7E;
        const size_t before = Transfers(fake).size();
        EXPECT_EQ(channel->Control(kNamingUnit, 1, kSet, name.data(), c.length), c.expected);
        const auto transfers = Transfers(fake);
        if (c.expected < 0) {
            EXPECT_EQ(transfers.size(), before);
            continue;
        }
        ASSERT_EQ(transfers.size(), before + 1);
        std::vector<uint8_t> wanted(64, 0);
        std::copy(name.begin(), name.begin() + std::min<uint32_t>(c.length, 64), wanted.begin());
        EXPECT_EQ(transfers.back().sent, wanted);
    }
}

// uvcvideo's refusals and the transport's errors, as statuses. EINTR is not an error at all:
// the call is made again.
TEST_F(LinuxBackendTest, DriverErrorsBecomeStatuses) {
    struct Case {
        uint32_t selector;
        uint32_t direction;
        int injected;  // 0: none, the driver refuses by itself
        Status expected;
    };
    const Case cases[] = {
        {30, kGet, 0, StatusFromErrno(ENOENT)},  // no such control
        {7, kGet, 0, StatusFromErrno(EBADRQC)},  // SET-only control
        {9, kGet, ENODEV, kStatusDeviceNotConnected},
        {9, kGet, ESHUTDOWN, kStatusDeviceNotConnected},
        {9, kGet, EPROTO, kStatusDeviceNotFunctioning},
        {9, kGet, ETIMEDOUT, kStatusDeviceNotFunctioning},
        {9, kGet, EPIPE, StatusFromErrno(EPIPE)},
        {9, kGet, EIO, StatusFromErrno(EIO)},
        {10, kSet, EINTR, kStatusOk},
    };
    FakeUvcCamera& fake = bed->AddCamera({});
    auto channel = OpenOnly();
    ASSERT_TRUE(channel);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " errno " << c.injected);
        uint8_t buf[60] = {};
        if (c.injected) fake.FailNextTransfer(c.injected);
        const size_t before = Transfers(fake).size();
        EXPECT_EQ(
            channel->Control(kMainUnit, c.selector, c.direction, buf, c.direction == kSet ? 1 : 60),
            c.expected);
        if (c.injected == EINTR) {
            EXPECT_EQ(Transfers(fake).size(), before + 2);
        }
    }
}

// The camera leaves in the middle of a sequence: the failing request closes the device, later
// requests return -1 without reaching the driver, and the stale identity no longer opens.
TEST_F(LinuxBackendTest, UnplugInMidSequenceClosesTheDevice) {
    FakeUvcCamera& fake = bed->AddCamera({});
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    CaptureVideo video(backend);
    ASSERT_GE(video.OpenDevice(&devices[0].id), 0);
    uint8_t buf[2056] = {};
    EXPECT_GE(video.ExtensionControl(4, kGet, buf, 2056), 0);
    uint8_t name[60] = {};
    EXPECT_GE(video.NameControl(1, kGet, name, sizeof name), 0);

    fake.Unplug();
    EXPECT_EQ(video.ExtensionControl(14, kSet, buf, 2056), kStatusDeviceNotConnected);
    EXPECT_FALSE(video.IsOpen());
    const size_t seen = fake.queries().size();
    EXPECT_EQ(video.ExtensionControl(4, kGet, buf, 2056), kStatusNoDevice);
    EXPECT_EQ(video.NameControl(1, kGet, name, sizeof name), kStatusNoDevice);
    EXPECT_EQ(fake.queries().size(), seen);

    bed->RemoveCamera(0);
    EXPECT_TRUE(Enumerate().empty());
    std::unique_ptr<CameraChannel> channel;
    EXPECT_EQ(backend.Open(devices[0].id, channel), kStatusDeviceNotConnected);
    EXPECT_FALSE(channel);
    EXPECT_NE(backend.LastError().find("/dev/video0"), std::string::npos) << backend.LastError();
}

// Removal and arrival of a video node reach the monitor in order; other subsystems and other
// actions do not.
TEST_F(LinuxBackendTest, HotplugMonitorReportsRemovalAndArrival) {
    bed->AddCamera({});
    auto monitor = backend.CreateHotplugMonitor();
    ASSERT_TRUE(monitor);
    ASSERT_GE(monitor->NativeHandle(), 0);

    bed->Uevent(bed->UsbSyspath(0), "remove");
    bed->Uevent(bed->CaptureSyspath(0), "remove");
    bed->Uevent(bed->CaptureSyspath(0), "change");
    bed->Uevent(bed->CaptureSyspath(0), "add");

    std::vector<HotplugEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (!monitor->Wait(100)) continue;
        for (auto& e : monitor->ReadEvents()) events.push_back(std::move(e));
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, HotplugEvent::Kind::Removed);
    EXPECT_EQ(events[0].node, "/dev/video0");
    EXPECT_EQ(events[1].kind, HotplugEvent::Kind::Added);
    EXPECT_EQ(events[1].node, "/dev/video0");
    EXPECT_TRUE(monitor->ReadEvents().empty());
}

// A camera the user may not open is still listed (udev's probe says it captures), and opening
// it fails with a permission status and a message that names the node.
TEST_F(LinuxBackendTest, UnopenableCaptureNodeIsListedAndItsOpenNamesTheNode) {
    const int rerun = RerunUnprivileged();
    if (rerun == 77) GTEST_SKIP() << "cannot start this test as an unprivileged user";
    if (rerun >= 0) {
        EXPECT_EQ(rerun, 0) << "the unprivileged run failed";
        return;
    }
    FakeUvcCamera& fake = bed->AddCamera({});
    bed->DenyAccess(0);
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), 1u);  // the metadata node stays out
    EXPECT_EQ(devices[0].id.node, "/dev/video0");
    EXPECT_EQ(devices[0].name, "Conference Camera");

    CaptureVideo video(backend);
    EXPECT_EQ(video.OpenDevice(&devices[0].id), StatusFromErrno(EACCES));
    EXPECT_FALSE(video.IsOpen());
    const std::string error = backend.LastError();
    EXPECT_NE(error.find("/dev/video0: permission denied"), std::string::npos) << error;
    EXPECT_TRUE(fake.queries().empty());
}

namespace {

// Two writers of one camera: the second is refused until the first lets go or closes, and a
// reader (no lock) is never in the way.
TEST_F(LinuxBackendTest, OneWriterPerCamera) {
    bed->AddCamera(CameraSpec{});
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    CaptureVideo first(backend), second(backend), reader(backend);
    ASSERT_EQ(first.OpenDevice(&devices[0].id), kStatusOk);
    ASSERT_EQ(second.OpenDevice(&devices[0].id), kStatusOk);
    ASSERT_EQ(reader.OpenDevice(&devices[0].id), kStatusOk);

    EXPECT_EQ(first.LockWrites(), kStatusOk);
    EXPECT_EQ(first.LockWrites(), kStatusOk);  // again through the same handle: still its own
    EXPECT_EQ(second.LockWrites(), kStatusBusy);
    DeviceInfo info;
    EXPECT_GE(reader.ReadDeviceInfo(&info), 0);

    first.UnlockWrites();
    EXPECT_EQ(second.LockWrites(), kStatusOk);
    EXPECT_EQ(first.LockWrites(), kStatusBusy);
    second.CloseDevice();  // closing releases it
    EXPECT_EQ(first.LockWrites(), kStatusOk);
    EXPECT_EQ(CaptureVideo(backend).LockWrites(), kStatusNoDevice);
}

// The question claims no buffers, sends no control request, and leaves the stream as it was.
TEST_F(LinuxBackendTest, AsksWhetherAnotherProgramStreamsWithoutClaimingTheQueue) {
    FakeUvcCamera& fake = bed->AddCamera(CameraSpec{});
    const auto devices = Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    CaptureVideo device(backend);
    EXPECT_EQ(device.InUse(), kStatusNoDevice);
    ASSERT_EQ(device.OpenDevice(&devices[0].id), kStatusOk);

    EXPECT_EQ(device.InUse(), 0);
    fake.StreamElsewhere(true);
    EXPECT_EQ(device.InUse(), 1);
    fake.StreamElsewhere(false);
    EXPECT_EQ(device.InUse(), 0);
    EXPECT_EQ(fake.bufferRequests(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(Transfers(fake).empty());

    fake.Unplug();
    EXPECT_TRUE(IsDeviceGone(device.InUse()));
}

}  // namespace
