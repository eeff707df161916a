// The Windows backend against fake COM objects: the kernel-streaming request bytes, HRESULTs
// passed through, the device-gone close, discovery, the write lock and hot-plug messages.
#include <gtest/gtest.h>

#include <cwchar>
#include <thread>
#include <utility>

#include "FakeCom.h"
#include "device/CaptureVideo.h"
#include "device/DeviceDiscovery.h"
#include "device/win32/UsbLocation.h"
#include "device/win32/Win32Backend.h"
#include "device/win32/Win32CameraChannel.h"
#include "device/win32/Win32HotplugMonitor.h"
#include "platform/win32/WideText.h"

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

namespace camflash::win32::test {
namespace {

uint32_t U32(const std::array<uint8_t, 32>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A channel on a fake control; the test keeps its own reference to look at the calls.
std::unique_ptr<Win32CameraChannel> ChannelOn(FakeKsControl* control, std::string path = "p") {
    control->AddRef();
    return std::make_unique<Win32CameraChannel>(nullptr, ComRef<IKsControl>(control),
                                                std::move(path));
}

TEST(Win32Channel, KspNodeRequestOfEachUnitAndDirection) {
    const struct {
        const ExtensionUnit* unit;
        uint32_t selector;
        uint32_t direction;
        uint32_t flags;
        uint32_t node;
    } cases[] = {
        {&kMainUnit, 9, kGet, 0x10000001u, 2},
        {&kMainUnit, 7, kSet, 0x10000002u, 2},
        {&kNamingUnit, 1, kGet, 0x10000001u, 3},
        {&kNamingUnit, 2, kSet, 0x10000002u, 3},
    };
    auto* control = new FakeKsControl;
    auto channel = ChannelOn(control);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit->name) + " selector " + std::to_string(c.selector));
        control->calls.clear();
        std::array<uint8_t, 60> data{};
        ASSERT_EQ(channel->Control(*c.unit, c.selector, c.direction, data.data(), 60), 0);
        ASSERT_EQ(control->calls.size(), 1u);
        const auto& call = control->calls[0];
        EXPECT_EQ(call.requestLength, 32u);
        EXPECT_EQ(call.dataLength, 60u);
        EXPECT_EQ(0, std::memcmp(call.request.data(), c.unit->guid.data(), 16));  // property set
        EXPECT_EQ(U32(call.request, 16), c.selector);                             // id
        EXPECT_EQ(U32(call.request, 20), c.flags);                                // flags
        EXPECT_EQ(U32(call.request, 24), c.node);                                 // node id
        EXPECT_EQ(U32(call.request, 28), 0u);                                     // reserved
        // A GET's answer lands in the caller's buffer; a SET's bytes are left alone.
        EXPECT_EQ(data[59], c.direction == kGet ? 0xA5 : 0x00);
    }
    control->Release();
}

// A backend that opens every identity as a channel on one fake control.
class ControlBackend : public DeviceBackend {
  public:
    explicit ControlBackend(FakeKsControl* control) : control_(control) {}
    const char* Name() const override { return "fake-ks"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override {
        out = {{{"p", "p"}, "camera"}};
        return 0;
    }
    Status Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) override {
        out = ChannelOn(control_);
        return 0;
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override { return nullptr; }

  private:
    FakeKsControl* control_;
};

TEST(Win32Channel, HresultsPassThroughAndTheGoneCodesCloseTheDevice) {
    auto* control = new FakeKsControl;
    {
        ControlBackend backend(control);
        CaptureVideo video(backend);
        const DeviceIdentity id{"p", "p"};
        ASSERT_EQ(video.OpenDevice(&id), 0);
        uint8_t byte = 0;
        for (HRESULT hr : {S_OK, S_FALSE, static_cast<HRESULT>(0x80070057u),
                           static_cast<HRESULT>(0x80070079u)}) {
            control->answer = hr;
            EXPECT_EQ(video.ExtensionControl(9, kGet, &byte, 1), static_cast<Status>(hr));
            EXPECT_TRUE(video.IsOpen());
        }
        // The naming unit never closes; the main unit closes on either gone code, and a closed
        // object answers -1 without a call.
        for (uint32_t gone : {0x8007048Fu, 0x8007001Fu}) {
            control->answer = static_cast<HRESULT>(gone);
            EXPECT_EQ(video.NameControl(1, kGet, &byte, 1), static_cast<Status>(gone));
            EXPECT_TRUE(video.IsOpen());
            EXPECT_EQ(video.ExtensionControl(9, kGet, &byte, 1), static_cast<Status>(gone));
            EXPECT_FALSE(video.IsOpen());
            const size_t calls = control->calls.size();
            EXPECT_EQ(video.ExtensionControl(9, kGet, &byte, 1), kStatusNoDevice);
            EXPECT_EQ(control->calls.size(), calls);
            ASSERT_EQ(video.OpenDevice(&id), 0);
        }
    }
    control->Release();
}

TEST(Win32Channel, WriteLockIsHeldAcrossHandlesOfTheSamePath) {
    auto* control = new FakeKsControl;
    auto first = ChannelOn(control, "\\\\?\\usb#vid_1234&pid_5678#5&1&0#{65e8773d}\\global");
    // Device paths compare without case.
    auto same = ChannelOn(control, "\\\\?\\USB#VID_1234&PID_5678#5&1&0#{65E8773D}\\GLOBAL");
    auto other = ChannelOn(control, "\\\\?\\usb#vid_1234&pid_5678#5&2&0#{65e8773d}\\global");
    ASSERT_EQ(first->LockWrites(), kStatusOk);
    // A mutex admits its owning thread again: the other writer is on a thread of its own.
    Status sameWhileHeld = 0, otherWhileHeld = 0, sameAfter = 0;
    std::thread([&] {
        sameWhileHeld = same->LockWrites();
        otherWhileHeld = other->LockWrites();
        other->UnlockWrites();
    }).join();
    first->UnlockWrites();
    std::thread([&] {
        sameAfter = same->LockWrites();
        same->UnlockWrites();
    }).join();
    EXPECT_EQ(sameWhileHeld, kStatusBusy);
    EXPECT_EQ(otherWhileHeld, kStatusOk);
    EXPECT_EQ(sameAfter, kStatusOk);
    first.reset();
    same.reset();
    other.reset();
    control->Release();
}

class FakeFactory : public ComFactory {
  public:
    explicit FakeFactory(std::vector<FakeDevice> devices) : devices_(std::move(devices)) {}
    HRESULT CreateDeviceEnumerator(ICreateDevEnum** out) override {
        if (FAILED(fail)) return fail;
        *out = new FakeCreateDevEnum(devices_);
        return S_OK;
    }
    HRESULT CreateFilterGraph(IGraphBuilder** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT fail = S_OK;

  private:
    std::vector<FakeDevice> devices_;
};

TEST(Win32Discovery, OrderNamesAndDevicePathsAsTheEnumeratorGivesThem) {
    std::vector<FakeDevice> devices = {
        {L"会议摄像机", L"\\\\?\\usb#vid_2bdf&pid_0280#a#{65e8773d}\\global"},
        {L"Virtual Camera", std::nullopt},  // no device path: not a device we can address
        {std::nullopt, L"\\\\?\\usb#nameless"},
        {L"Conference Camera", L"\\\\?\\usb#vid_2bdf&pid_0281#b#{65e8773d}\\global"},
    };
    for (int i = 0; i < 12; ++i)
        devices.push_back({L"Camera " + std::to_wstring(i), L"\\\\?\\usb#n" + std::to_wstring(i)});
    auto factory = std::make_shared<FakeFactory>(devices);
    Win32Backend backend(factory);

    std::vector<DeviceEntry> entries;
    ASSERT_EQ(backend.Enumerate(entries), 0);
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries[0].name, "会议摄像机");
    EXPECT_EQ(entries[0].id.key, "\\\\?\\usb#vid_2bdf&pid_0280#a#{65e8773d}\\global");
    EXPECT_EQ(entries[1].name, "Conference Camera");
    EXPECT_EQ(entries[2].name, "Camera 0");

    // The same path is the same device on the next enumeration (a replugged camera).
    const DeviceTable table = DiscoverDevices(backend, entries[1].id, kMaxDevices);
    EXPECT_EQ(table.entries.size(), kMaxDevices);
    EXPECT_EQ(table.selected, 1);

    factory->fail = static_cast<HRESULT>(0x80040154u);  // class not registered
    EXPECT_EQ(backend.Enumerate(entries), static_cast<Status>(0x80040154u));
    EXPECT_TRUE(entries.empty());
    // A device that is no longer listed cannot be opened.
    factory->fail = S_OK;
    std::unique_ptr<CameraChannel> channel;
    EXPECT_EQ(backend.Open({"\\\\?\\usb#gone", "x"}, channel), kStatusDeviceNotConnected);
    EXPECT_EQ(channel, nullptr);
}

// A device tree with the nodes given, each with its parent.
class FakeDeviceTree : public DeviceTree {
  public:
    struct Entry {
        std::wstring id, location, parent;
    };
    explicit FakeDeviceTree(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    bool Ancestors(const std::wstring& instanceId, std::vector<Node>& out) override {
        out.clear();
        asked.push_back(instanceId);
        for (std::wstring id = instanceId; !id.empty();) {
            const Entry* e = Find(id);
            if (!e) break;
            out.push_back({e->id, e->location});
            id = e->parent;
        }
        return !out.empty();
    }
    std::vector<std::wstring> asked;

  private:
    const Entry* Find(const std::wstring& id) const {
        for (const Entry& e : entries_)
            if (e.id == id) return &e;
        return nullptr;
    }
    std::vector<Entry> entries_;
};

// A camera's id is the location of the USB device holding its interface, the same for that
// port whatever instance number the interface gets; the serial number is the device's instance
// id when the system took it from the device.
TEST(Win32Discovery, NamesCamerasByTheirUsbPortAndSerial) {
    const std::wstring hub = L"USB\\ROOT_HUB30\\4&1F3C2B&0&0";
    auto tree = std::make_shared<FakeDeviceTree>(std::vector<FakeDeviceTree::Entry>{
        {hub, L"PCIROOT(0)#PCI(1400)#USBROOT(0)", L""},
        // composite camera without a serial number, in port 3
        {L"USB\\VID_2BDF&PID_0280\\5&1A2B3C4D&0&3", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", hub},
        {L"USB\\VID_2BDF&PID_0280&MI_00\\7&2C3F1B5C&0&0000",
         L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)",
         L"USB\\VID_2BDF&PID_0280\\5&1A2B3C4D&0&3"},
        // single-interface camera with a serial number, in port 4
        {L"USB\\VID_2BDF&PID_0281\\CAM0042", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", hub},
    });
    auto factory = std::make_shared<FakeFactory>(std::vector<FakeDevice>{
        {L"Room Camera",
         L"\\\\?\\usb#vid_2bdf&pid_0280&mi_00#7&2c3f1b5c&0&0000#{65e8773d-8f56-11d0-a3b9-"
         L"00a0c9223196}\\global"},
        {L"Desk Camera",
         L"\\\\?\\usb#vid_2bdf&pid_0281#cam0042#{65e8773d-8f56-11d0-a3b9-"
         L"00a0c9223196}\\global"},
        {L"Unknown Camera",
         L"\\\\?\\usb#vid_2bdf&pid_0282#6&aa&0&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {L"Odd Camera", L"\\\\?\\Odd#Path"},
    });
    Win32Backend backend(factory, tree);
    std::vector<DeviceEntry> entries;
    ASSERT_EQ(backend.Enumerate(entries), 0);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(tree->asked.at(0), L"USB\\VID_2BDF&PID_0280&MI_00\\7&2C3F1B5C&0&0000");
    EXPECT_EQ(entries[0].id.port, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");
    EXPECT_EQ(entries[0].id.serial, "");
    EXPECT_EQ(entries[1].id.port, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)");
    EXPECT_EQ(entries[1].id.serial, "CAM0042");
    // Not in the tree: its instance stands in; not a device path at all: the path.
    EXPECT_EQ(entries[2].id.port, "usb\\vid_2bdf&pid_0282\\6&aa&0&1");
    EXPECT_EQ(entries[2].id.serial, "");
    EXPECT_EQ(entries[3].id.port, "\\\\?\\odd#path");
    // The ids of the model come from the path, also for a camera the tree does not know.
    const std::pair<uint16_t, uint16_t> ids[] = {
        {0x2BDF, 0x0280}, {0x2BDF, 0x0281}, {0x2BDF, 0x0282}, {0, 0}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id.vendorId, ids[i].first) << i;
        EXPECT_EQ(entries[i].id.productId, ids[i].second) << i;
    }
    // The key stays the device path.
    EXPECT_EQ(
        entries[1].id.key,
        "\\\\?\\usb#vid_2bdf&pid_0281#cam0042#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
}

// One reader of the ids for instance ids and device interface paths alike, in either case.
TEST(Win32Discovery, ReadsTheUsbIdsOfAnInstanceIdOrDevicePath) {
    struct Case {
        const wchar_t* text;
        bool read;
        uint16_t vendorId, productId;
        int interfaceNumber;
    };
    const Case cases[] = {
        {L"USB\\VID_2BDF&PID_0280\\5&1A2B3C4D&0&3", true, 0x2BDF, 0x0280, -1},
        {L"usb\\vid_046d&pid_0a2f\\cam0042", true, 0x046D, 0x0A2F, -1},
        {L"USB\\VID_2BDF&PID_0280&MI_00\\7&2C3F1B5C&0&0000", true, 0x2BDF, 0x0280, 0},
        {L"USB\\VID_04B4&PID_00F3", true, 0x04B4, 0x00F3, -1},  // no instance part
        {L"\\\\?\\usb#vid_2bdf&pid_0280&mi_0a#7&2c3f1b5c&0&0000#{65e8773d-8f56-11d0-a3b9-"
         L"00a0c9223196}\\global",
         true, 0x2BDF, 0x0280, 10},
        {L"\\\\?\\USB#VID_FFFF&PID_0000#SN1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", true, 0xFFFF,
         0x0000, -1},
        {L"\\\\.\\usb#vid_2bdf&pid_0281#cam0042#{a5dcbf10}", true, 0x2BDF, 0x0281, -1},
        // Missing: no ids, or not a USB device.
        {L"", false, 0, 0, -1},
        {L"USB\\ROOT_HUB30\\4&1F3C2B&0&0", false, 0, 0, -1},
        {L"\\\\?\\Odd#Path", false, 0, 0, -1},
        {L"HID\\VID_046D&PID_0A2F\\7&1", false, 0, 0, -1},
        {L"\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", false, 0, 0, -1},
        {L"USB\\VID_2BDF\\5&1", false, 0, 0, -1},
        {L"USBSTOR\\VID_2BDF&PID_0280\\5&1", false, 0, 0, -1},
        // Malformed.
        {L"USB\\PID_0280&VID_2BDF\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BD&PID_0280\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDFF&PID_0280\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDG&PID_0280\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDF-PID_0280\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDF&PID_0280&MI_0\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDF&PID_0280&MI_0G\\5&1", false, 0, 0, -1},
        {L"USB\\VID_2BDF&PID_0280&REV_0100", false, 0, 0, -1},
        {L"USB#VID_2BDF&PID_0280\\5&1", false, 0, 0, -1},    // separators mixed
        {L"USB\\VID_２BDF&PID_0280\\5&1", false, 0, 0, -1},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.text));
        UsbHardwareId id{0x1111, 0x2222, 7};
        EXPECT_EQ(ParseUsbHardwareId(c.text, id), c.read);
        if (!c.read) {
            // Refused: what the caller had stays.
            EXPECT_EQ(id.vendorId, 0x1111);
            EXPECT_EQ(id.interfaceNumber, 7);
            continue;
        }
        EXPECT_EQ(id.vendorId, c.vendorId);
        EXPECT_EQ(id.productId, c.productId);
        EXPECT_EQ(id.interfaceNumber, c.interfaceNumber);
    }
}

// The system's tree under Wine or Windows: an instance that is not present is no answer.
TEST(Win32Discovery, SystemTreeDoesNotKnowAnAbsentInstance) {
    SystemDeviceTree tree;
    std::vector<DeviceTree::Node> chain{{L"stale", L"stale"}};
    EXPECT_FALSE(tree.Ancestors(L"USB\\VID_0000&PID_0000\\NOT-HERE-4711", chain));
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(InstanceIdFromDevicePath(L"\\\\?\\usb#vid_1&pid_2#x#y#{g}"), L"");
}

TEST(Win32Discovery, AnEmptyCategoryIsAnEmptyList) {
    Win32Backend backend(std::make_shared<FakeFactory>(std::vector<FakeDevice>{}));
    std::vector<DeviceEntry> entries{{{"stale", "stale"}, "stale"}};
    EXPECT_EQ(backend.Enumerate(entries), 0);
    EXPECT_TRUE(entries.empty());
}

// A WM_DEVICECHANGE as the system sends it for a device interface of `category`.
struct Broadcast {
    DEV_BROADCAST_DEVICEINTERFACE_W header;
    wchar_t rest[64];
};

Broadcast InterfaceBroadcast(const GUID& category, const wchar_t* path) {
    Broadcast b{};
    b.header.dbcc_size = sizeof b;
    b.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b.header.dbcc_classguid = category;
    std::wmemcpy(b.header.dbcc_name, path, std::wcslen(path) + 1);
    return b;
}

constexpr GUID kCapture = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kAudio = {  // KSCATEGORY_AUDIO: not ours
    0x6994AD04,
    0x93EF,
    0x11D0,
    {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

TEST(Win32Hotplug, CaptureInterfacesArriveAndLeaveOthersAreIgnored) {
    Win32HotplugMonitor monitor;
    ASSERT_NE(monitor.window(), nullptr);
    EXPECT_TRUE(monitor.registered());
    EXPECT_EQ(monitor.NativeHandle(), -1);
    EXPECT_FALSE(monitor.Wait(0));

    Broadcast audio = InterfaceBroadcast(kAudio, L"\\\\?\\usb#mic");
    DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
    Broadcast arrived = InterfaceBroadcast(kCapture, L"\\\\?\\usb#cam#{65e8773d}");
    Broadcast left = InterfaceBroadcast(kCapture, L"\\\\?\\usb#cam#{65e8773d}");
    const HWND w = monitor.window();
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&audio));
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&left));
    EXPECT_FALSE(monitor.Wait(0));
    EXPECT_TRUE(monitor.ReadEvents().empty());

    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&arrived));
    ::SendMessageW(w, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&left));
    ASSERT_TRUE(monitor.Wait(0));
    const auto events = monitor.ReadEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, HotplugEvent::Kind::Added);
    EXPECT_EQ(events[0].node, "\\\\?\\usb#cam#{65e8773d}");
    EXPECT_EQ(events[1].kind, HotplugEvent::Kind::Removed);
    EXPECT_FALSE(monitor.Wait(0));
}

TEST(Win32Hotplug, WaitDeliversMessagesSentFromAnotherThread) {
    Win32HotplugMonitor monitor;
    ASSERT_NE(monitor.window(), nullptr);
    Broadcast arrived = InterfaceBroadcast(kCapture, L"\\\\?\\usb#late");
    std::thread sender([&] {
        ::Sleep(50);
        ::SendMessageW(monitor.window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                       reinterpret_cast<LPARAM>(&arrived));
    });
    const bool woke = monitor.Wait(10000);
    sender.join();
    EXPECT_TRUE(woke);
    const auto events = monitor.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].node, "\\\\?\\usb#late");
}

}  // namespace
}  // namespace camflash::win32::test
