// Cameras in the ROM bootloader on Windows against a fake SetupAPI device list and a fake
// WinUSB bootloader: which devices are listed and what stands in their way, the id a camera at
// the same port gets, the Win32 errors as statuses, and a whole RAM load and jump.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "device/DeviceMatch.h"
#include "device/win32/UsbLocation.h"
#include "device/win32/Win32RecoveryBackend.h"
#include "device/win32/WinUsbChannel.h"
#include "fx3/BootImageBuilder.h"
#include "fx3/RamImage.h"
#include "recovery/RamLoader.h"

// windows.h for the Win32 error codes.
#include <windows.h>

namespace camflash::win32::test {
namespace {

constexpr wchar_t kUsbDeviceClass[] = L"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

class FakeDeviceList : public UsbDeviceList {
  public:
    unsigned long List(std::vector<Device>& out) override {
        out = error ? std::vector<Device>{} : devices;
        return error;
    }
    std::wstring InterfacePath(const std::wstring& instanceId) override {
        auto it = interfaces.find(instanceId);
        return it == interfaces.end() ? std::wstring() : it->second;
    }
    std::vector<Device> devices;
    std::map<std::wstring, std::wstring> interfaces;
    unsigned long error = 0;
};

// A device in the ROM bootloader behind WinUSB: RAM that vendor request 0xA0 writes and reads,
// the jump, and the faults a test chooses.
class FakeBootloader : public WinUsbApi {
  public:
    unsigned long Open(const std::wstring& path, Handle& out) override {
        opened.push_back(path);
        if (openError) return openError;
        out = this;
        ++open;
        return 0;
    }
    unsigned long ControlTransfer(Handle device, const UsbSetup& setup, uint8_t* data,
                                  uint32_t timeoutMs, uint32_t& moved) override {
        EXPECT_EQ(device, this);
        timeouts.push_back(timeoutMs);
        const int n = requests++;
        moved = 0;
        if (goneFrom >= 0 && n >= goneFrom) return ERROR_DEVICE_NOT_CONNECTED;
        for (const auto& [at, error] : failures)
            if (at == n) return error;
        const uint32_t address = setup.value | (uint32_t{setup.index} << 16);
        if (setup.request != 0xA0) return ERROR_GEN_FAILURE;
        if (setup.requestType == 0x40 && setup.length == 0) {
            jumpedTo = address;
            return ERROR_GEN_FAILURE;  // it has left the bootloader before the status stage
        }
        for (uint32_t i = 0; i < setup.length; ++i) {
            if (setup.requestType == 0x40)
                ram[address + i] = data[i];
            else
                data[i] = ram.count(address + i) ? ram[address + i] : 0;
        }
        moved = setup.length;
        return 0;
    }
    void Close(Handle device) override {
        EXPECT_EQ(device, this);
        --open;
    }

    std::vector<uint8_t> Ram(uint32_t address, size_t length) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < length; ++i) out.push_back(ram[address + static_cast<uint32_t>(i)]);
        return out;
    }

    std::vector<std::wstring> opened;
    unsigned long openError = 0;
    int open = 0;
    int requests = 0;
    int goneFrom = -1;
    std::vector<std::pair<int, unsigned long>> failures;  // request number, error
    std::vector<uint32_t> timeouts;
    std::map<uint32_t, uint8_t> ram;
    std::optional<uint32_t> jumpedTo;
};

UsbDeviceList::Device Usb(std::wstring instance, std::wstring service, std::wstring location,
                          int address) {
    return {std::move(instance), std::move(service), std::move(location), 0, address};
}

std::wstring InterfaceOf(const std::wstring& hardware, const std::wstring& instance) {
    return L"\\\\?\\" + hardware + L"#" + instance + L"#" + kUsbDeviceClass;
}

TEST(Win32Recovery, ListsBootloadersOnlyAndSaysWhatStandsInTheirWay) {
    auto list = std::make_shared<FakeDeviceList>();
    const std::wstring winusb = L"USB\\VID_04B4&PID_00F3\\5&2A1B&0&4";
    list->devices = {
        Usb(L"USB\\VID_2BDF&PID_0280\\5&1A2B3C4D&0&3", L"usbccgp", L"PCIROOT(0)#USB(3)", 3),
        Usb(L"USB\\VID_04B4&PID_00F3&MI_00\\6&1&0&0000", L"WinUSB", L"PCIROOT(0)#USB(9)", 9),
        Usb(winusb, L"WinUSB", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", 4),
        Usb(L"USB\\VID_04B4&PID_00F3\\5&2A1B&0&2", L"", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)",
            2),
        Usb(L"usb\\vid_04b4&pid_00f3\\5&2A1B&0&1", L"libusbK", L"", 1),
        Usb(L"USB\\VID_04B4&PID_00F3\\5&2A1B&0&6", L"winusb", L"PCIROOT(0)#USB(6)", 6),
    };
    list->interfaces[winusb] = InterfaceOf(L"usb#vid_04b4&pid_00f3", L"5&2a1b&0&4");
    Win32RecoveryBackend backend(list, std::make_shared<FakeBootloader>());
    std::vector<RecoveryDevice> out{{"stale", "stale", 0, 0, ""}};
    ASSERT_EQ(backend.Enumerate(out), kStatusOk);
    // The camera and the composite's interface are no devices in recovery; the order is the
    // address's.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id, "usb\\vid_04b4&pid_00f3\\5&2a1b&0&1") << "no location: the instance";
    EXPECT_NE(out[0].problem.find("its driver is libusbK, not WinUSB"), std::string::npos);
    EXPECT_EQ(out[1].id, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)");
    EXPECT_EQ(out[1].node, "USB\\VID_04B4&PID_00F3\\5&2A1B&0&2");
    EXPECT_NE(out[1].problem.find("no driver is bound"), std::string::npos);
    EXPECT_NE(out[1].problem.find("Bringing back a camera"), std::string::npos)
        << "it says where the way to bind WinUSB is written";
    EXPECT_EQ(out[2].id, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)");
    EXPECT_EQ(out[2].address, 4);
    EXPECT_EQ(out[2].node,
              "\\\\?\\usb#vid_04b4&pid_00f3#5&2a1b&0&4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(out[2].problem, "");
    // WinUSB bound, but no interface to open it by.
    EXPECT_NE(out[3].problem.find("no USB device interface"), std::string::npos);

    list->error = ERROR_ACCESS_DENIED;
    EXPECT_LT(backend.Enumerate(out), 0);
    EXPECT_TRUE(out.empty());
}

// The camera that starts at the port of a device in recovery has the device's id, so that
// recover finds it there: both are the USB device's location path.
TEST(Win32Recovery, TheCameraAtTheSamePortHasTheSameId) {
    const std::wstring location = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
    auto list = std::make_shared<FakeDeviceList>();
    list->devices = {Usb(L"USB\\VID_04B4&PID_00F3\\5&77&0&2", L"WinUSB", location, 2)};
    Win32RecoveryBackend backend(list, std::make_shared<FakeBootloader>());
    std::vector<RecoveryDevice> out;
    ASSERT_EQ(backend.Enumerate(out), kStatusOk);
    ASSERT_EQ(out.size(), 1u);

    class Tree : public DeviceTree {
      public:
        explicit Tree(std::wstring location) : location_(std::move(location)) {}
        bool Ancestors(const std::wstring& id, std::vector<Node>& chain) override {
            chain = {{id, location_ + L"#USBMI(0)"},
                     {L"USB\\VID_2BDF&PID_0280\\5&88&0&2", location_}};
            return true;
        }

      private:
        std::wstring location_;
    } tree(location);
    const UsbLocation camera =
        LocateUsbDevice(tree,
                        "\\\\?\\usb#vid_2bdf&pid_0280&mi_00#7&99&0&0000#{65e8773d-8f56-11d0-a3b9-"
                        "00a0c9223196}\\global");
    EXPECT_EQ(camera.port, out[0].id);
}

// A serial number the device reported is its instance id's last part; one the system made up
// (with '&') is none. -d serial:TEXT names a device in recovery by it.
TEST(Win32Recovery, KeepsTheSerialNumberTheDeviceReports) {
    auto list = std::make_shared<FakeDeviceList>();
    list->devices = {
        Usb(L"USB\\VID_04B4&PID_00F3\\FX3-0042", L"WinUSB", L"PCIROOT(0)#USB(1)", 1),
        Usb(L"USB\\VID_04B4&PID_00F3\\5&2A1B&0&2", L"WinUSB", L"PCIROOT(0)#USB(2)", 2)};
    Win32RecoveryBackend backend(list, std::make_shared<FakeBootloader>());
    std::vector<RecoveryDevice> out;
    ASSERT_EQ(backend.Enumerate(out), kStatusOk);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].serial, "FX3-0042");
    EXPECT_EQ(out[1].serial, "");
    EXPECT_EQ(MatchDevices(out, "serial:FX3-0042"), std::vector<size_t>{0});
}

TEST(Win32Recovery, OpensTheInterfacePathOfABootloaderOnly) {
    auto usb = std::make_shared<FakeBootloader>();
    Win32RecoveryBackend backend(std::make_shared<FakeDeviceList>(), usb);
    const std::string bootloader =
        "\\\\?\\usb#vid_04b4&pid_00f3#5&2a1b&0&4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    std::unique_ptr<RecoveryChannel> channel;
    // Another device's path, or an instance id (a device without WinUSB), is not opened.
    for (const std::string& node :
         {std::string("\\\\?\\usb#vid_2bdf&pid_0280#5&1&0&3#{a5dcbf10-6530-11d2-901f-"
                      "00c04fb951ed}"),
          std::string("USB\\VID_04B4&PID_00F3\\5&2A1B&0&4")}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(backend.Open({"id", node, 0, 0, ""}, channel), kStatusDeviceNotConnected);
        EXPECT_EQ(channel, nullptr);
    }
    EXPECT_TRUE(usb->opened.empty());

    const struct {
        unsigned long error;
        Status status;
    } failures[] = {
        {ERROR_ACCESS_DENIED, static_cast<Status>(0x80070005u)},  // held by another program
        {ERROR_FILE_NOT_FOUND, kStatusDeviceNotConnected},        // left since it was listed
    };
    for (const auto& f : failures) {
        usb->openError = f.error;
        EXPECT_EQ(backend.Open({"id", bootloader, 0, 0, ""}, channel), f.status);
        EXPECT_EQ(channel, nullptr);
    }
    usb->openError = 0;
    ASSERT_EQ(backend.Open({"id", bootloader, 0, 0, ""}, channel), kStatusOk);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(usb->opened.back(), std::wstring(bootloader.begin(), bootloader.end()));
    EXPECT_EQ(usb->open, 1);
    channel.reset();
    EXPECT_EQ(usb->open, 0) << "the channel closes the device";
}

// A stall or a timeout refuses one request (the loader may try it again); only a device that
// has left is gone.
TEST(WinUsbChannel, Win32ErrorsBecomeStatuses) {
    const struct {
        unsigned long error;
        bool gone;
    } cases[] = {
        {ERROR_GEN_FAILURE, false},       {ERROR_SEM_TIMEOUT, false},
        {ERROR_INVALID_PARAMETER, false}, {ERROR_DEVICE_NOT_CONNECTED, true},
        {ERROR_BAD_COMMAND, true},        {ERROR_DEV_NOT_EXIST, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Status s = WinUsbChannel::StatusFromError(c.error);
        EXPECT_LT(s, 0);
        EXPECT_EQ(IsDeviceGone(s), c.gone);
    }
    auto usb = std::make_shared<FakeBootloader>();
    WinUsbApi::Handle handle = nullptr;
    ASSERT_EQ(usb->Open(L"p", handle), 0u);
    WinUsbChannel channel(usb, handle);
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(channel.Control({0x40, 0xA0, 0x0100, 0x4000, 8}, data, 1234), 8)
        << "the bytes of the data stage";
    EXPECT_EQ(usb->timeouts.back(), 1234u);
    EXPECT_EQ(usb->Ram(0x40000100, 8), std::vector<uint8_t>(data, data + 8));
    usb->failures = {{usb->requests, ERROR_GEN_FAILURE}};
    const Status stalled = channel.Control({0x40, 0xA0, 0, 0x4000, 8}, data, 1000);
    EXPECT_LT(stalled, 0);
    EXPECT_FALSE(IsDeviceGone(stalled));
}

// The whole load through the Windows backend: listed, opened, every chunk written and read
// back, a stalled chunk tried again, the jump's error ignored; and a device that leaves.
TEST(Win32Recovery, LoadsAnImageThroughWinUsbAndStartsIt) {
    BootImageBuilder b;
    b.entryPoint = 0x40000000;
    b.sections = {{0x40000000, std::vector<uint32_t>(2500, 0x5A5AA5A5)}, {0x00000100, {7, 8, 9}}};
    b.sections[0].words[1234] = 0x01020304;
    const std::vector<uint8_t> bytes = b.Build();
    const RamImage image = CheckRamImage(bytes.data(), bytes.size());
    ASSERT_TRUE(image.ok());

    const std::wstring instance = L"USB\\VID_04B4&PID_00F3\\5&2A1B&0&4";
    auto list = std::make_shared<FakeDeviceList>();
    list->devices = {Usb(instance, L"WinUSB", L"PCIROOT(0)#USB(4)", 4)};
    list->interfaces[instance] = InterfaceOf(L"usb#vid_04b4&pid_00f3", L"5&2a1b&0&4");
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "the device leaves during the load" : "a stalled chunk");
        auto usb = std::make_shared<FakeBootloader>();
        if (vanish)
            usb->goneFrom = 3;  // after the first chunk and its read-back, and one more write
        else
            usb->failures = {{2, ERROR_GEN_FAILURE}};  // the second chunk's write
        Win32RecoveryBackend backend(list, usb);
        std::vector<RecoveryDevice> found;
        ASSERT_EQ(backend.Enumerate(found), kStatusOk);
        ASSERT_EQ(found.size(), 1u);
        std::unique_ptr<RecoveryChannel> channel;
        ASSERT_EQ(backend.Open(found[0], channel), kStatusOk);
        RamLoader loader(*channel, bytes, image);
        const RamLoadResult r = loader.Load(nullptr, nullptr);
        if (vanish) {
            EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Gone);
            EXPECT_EQ(r.address, 0x40001000u);
            continue;
        }
        ASSERT_EQ(r.outcome, RamLoadResult::Outcome::Loaded);
        EXPECT_EQ(r.retries, 1);
        EXPECT_EQ(r.bytes, image.totalBytes);
        EXPECT_EQ(usb->Ram(0x40000000, 10000),
                  std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + 10000));
        EXPECT_EQ(usb->Ram(0x100, 12), std::vector<uint8_t>(bytes.begin() + 12 + 10000 + 8,
                                                            bytes.begin() + 12 + 10000 + 8 + 12));
        EXPECT_FALSE(usb->jumpedTo);
        loader.Jump();
        EXPECT_EQ(usb->jumpedTo, 0x40000000u);
    }
}

// The system's SetupAPI and WinUSB under Wine or Windows: the list can be read, and what is
// not there cannot be opened.
TEST(Win32Recovery, SystemListAndOpenOfAnAbsentDevice) {
    SetupApiDeviceList list;
    std::vector<UsbDeviceList::Device> devices{{L"stale", L"", L"", 0, 0}};
    ASSERT_EQ(list.List(devices), 0u);
    for (const auto& d : devices) EXPECT_EQ(d.instanceId.rfind(L"USB\\", 0), 0u);
    EXPECT_EQ(list.InterfacePath(L"USB\\VID_04B4&PID_00F3\\NOT-HERE-4711"), L"");
    Win32RecoveryBackend backend;
    std::vector<RecoveryDevice> found;
    EXPECT_GE(backend.Enumerate(found), 0);
    std::unique_ptr<RecoveryChannel> channel;
    const Status opened = backend.Open(
        {"id", "\\\\?\\usb#vid_04b4&pid_00f3#not-here-4711#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         0, 0, ""},
        channel);
    EXPECT_LT(opened, 0);
    EXPECT_EQ(channel, nullptr);
}

}  // namespace
}  // namespace camflash::win32::test
