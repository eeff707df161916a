// The Win32 windows in-process on simulated cameras: texts in both languages, the upgrade from
// the click to the result, hot-plug refills, the name dialog and the device commands.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h renames these to its own A/W functions; the program's tables are meant here.
#undef LoadString
#undef LoadMenu
#include <commctrl.h>
#include <dbt.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PortableTest.h"
#include "WindowScript.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"
#include "platform/win32/WideText.h"
#include "res/InterfaceLanguage.h"
#include "res/MenuResources.h"
#include "res/StringTable.h"
#include "res/win32/ResourceText.h"
#include "ui/win32/CCamFlashAgentDlg.h"
#include "upgrade/ui/win32/CProcessDialog.h"

namespace camflash::test {
namespace {

namespace fs = std::filesystem;
using Dlg = CCamFlashAgentDlg;

// The interface class whose arrival and removal broadcasts refill the camera list; the hot-plug
// test sends it beside a class that must have no effect.
constexpr GUID kCaptureCategory = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// The volume interface class, a broadcast the window must ignore.
constexpr GUID kVolumeCategory = {
    0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// Takes no language, so a test asks for its expected texts only after Start has set the interface
// language. A test that needs a given language whatever the current one passes it to
// ResourceString itself.
std::wstring S(int id) {
    return ResourceString(id);
}

// Gives each test its own folder and restores the settings that outlive a test. SetUp creates no
// window: the test calls Start with the simulated cameras it wants, then drives the window through
// real messages and reads the results from its controls and from the camera's request log.
class Win32MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and tick count keep test processes that run side by side out of each
        // other's folder.
        folder = fs::temp_directory_path() /
                 ("camflash-w32ui-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(::GetTickCount64()));
        fs::create_directories(folder);
        SetInterfaceLanguage(Language::English);
        // A static shared by every progress window in the process, so TearDown has to put 1000
        // back. The short period keeps the upgrade tests from waiting on the timer.
        CProcessDialog::timerPeriodMs = 30;
        // The machine's own trusted keys stay out of it: none here.
        SetEnv(kTrustedKeysVariable, (folder / "keys").string().c_str());
    }
    void TearDown() override {
        UnsetEnv(kTrustedKeysVariable);
        // The window was built on a reference to the backend, so it has to go first.
        window.reset();
        backend.reset();
        CProcessDialog::timerPeriodMs = 1000;
        SetInterfaceLanguage(Language::English);
        // The overload with an error code does not throw, so a file still held open leaves a
        // folder behind rather than failing the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Builds the simulated cameras from `sim`, such as "cameras=2;recovery=1", and opens the main
    // window on them. The language is set before the window is created, since its texts are loaded
    // for that language. A failed ASSERT in here leaves only this function, not the test that
    // called it.
    void Start(const char* sim = "", Language language = Language::English) {
        SetInterfaceLanguage(language);
        std::string error;
        // This frees the backend of an earlier Start, so a test that starts twice must reset the
        // window before the second call.
        backend = SimBackend::FromText(sim, &error);
        ASSERT_TRUE(backend) << error;
        ConfigPaths paths = MakeConfigPaths(folder.string(), true, nullptr, nullptr);
        // Stands in for starting a second copy of the program: it only counts the request, which
        // the language test reads from `launches`.
        window = std::make_unique<Dlg>(*backend, paths, [this] {
            ++launches;
            return true;
        });
        // Replaces the system's open-file dialog. `chosen` is read at the moment of the click, so
        // a test may change it at any time after Start.
        window->chooseFile = [this](HWND) { return chosen; };
        ASSERT_NE(window->Create(), nullptr);
        hwnd = window->hwnd();
        Pump();
    }

    // Writes a synthetic boot image of about `bytes` bytes into the test's folder and returns its
    // path. The stream is a temporary, so the file is flushed and closed at the end of that
    // statement, before the program can read it.
    std::wstring WriteImage(const char* name, size_t bytes) {
        const fs::path path = folder / name;
        const auto image = BootImageBuilder::Synthetic(bytes);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return path.wstring();
    }

    // A firmware package of `image` for the USB ids `models` (release 2.0.16, unsigned).
    std::wstring WritePackage(const char* name, const std::vector<uint8_t>& image,
                              std::vector<std::pair<uint16_t, uint16_t>> models) {
        PackOptions o;
        o.image = image;
        o.imageName = "room.img";
        o.version = "2.0.16";
        o.models = std::move(models);
        std::vector<uint8_t> cab;
        const PackageResult made = BuildPackage(o, cab);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a path.
        EXPECT_TRUE(made.ok()) << made.reason;
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(cab.data()),
                   static_cast<std::streamsize>(cab.size()));
        return path.wstring();
    }

    // Chooses `path` with the Upgrade File button.
    void Choose(const std::wstring& path) {
        // Has to be set before the click: SendMessage runs the button's handler to its end before
        // it returns, and the handler asks chooseFile for the path at once.
        chosen = path;
        ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgradeFile, BM_CLICK, 0, 0);
        ASSERT_EQ(ItemText(hwnd, Dlg::kIdFilePath), path);
    }

    bool Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE; }
    int Rows() const {
        return static_cast<int>(::SendDlgItemMessageW(hwnd, Dlg::kIdDeviceList, CB_GETCOUNT, 0, 0));
    }

    // One message box, answered with `answer`; records its text, icon and Cancel button.
    ScriptStep Box(int answer) {
        // A message box is found by the program's title, so one step serves for any of the main
        // window's boxes. The texts are read while the box is open, and the answer is posted
        // rather than sent so that this handler returns before the box is torn down.
        return {AppTitle(), [this, answer](HWND box) {
                    boxTexts.push_back(MessageText(box));
                    boxIcons.push_back(HasVisibleIcon(box));
                    boxCancels.push_back(::GetDlgItem(box, IDCANCEL) != nullptr);
                    ::PostMessageW(box, WM_COMMAND, answer, 0);
                    return true;
                }};
    }

    fs::path folder;
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<Dlg> window;
    // A plain copy of the window's handle, renewed by Start; it is stale once `window` is reset.
    HWND hwnd = nullptr;
    // Empty means that the user cancels the file dialog.
    std::optional<std::wstring> chosen;
    int launches = 0;
    // Box adds one entry to each of these three vectors, so one index describes one box. They grow
    // over the whole test: a second script's first box follows those of the first. The name dialog
    // test uses its own handler and fills only boxIcons.
    std::vector<std::wstring> boxTexts;
    std::vector<bool> boxIcons;
    std::vector<bool> boxCancels;
};

TEST_F(Win32MainWindowTest, ShowsTheStringTableInBothLanguages) {
    struct Case {
        Language language;
        const wchar_t* caption;
        const wchar_t* devices;
        const wchar_t* upgrade;
    };
    const Case cases[] = {
        {Language::English, L"CamFlashAgent V1.3(Cypress)", L"Devices", L"Upgrade"},
        {Language::Chinese, L"相机固件助手 V1.3(Cypress)", L"设备", L"升级"},
    };
    for (const Case& c : cases) {
        Start("", c.language);
        EXPECT_EQ(Text(hwnd), c.caption);
        EXPECT_EQ(ItemText(hwnd, Dlg::kIdDevicesLabel), c.devices);
        EXPECT_EQ(ItemText(hwnd, Dlg::kIdUpgrade), c.upgrade);
        // Control ids with the string table entries they must show. The two sets of numbers are
        // independent, so a swapped label shows up here.
        const std::pair<int, int> labels[] = {{Dlg::kIdCameraLabel, 139},
                                              {Dlg::kIdAfLabel, 140},
                                              {Dlg::kIdMcuLabel, 141},
                                              {Dlg::kIdUsbLabel, 190},
                                              {Dlg::kIdUpgradeFile, 164}};
        for (const auto& [id, string] : labels) {
            EXPECT_EQ(ItemText(hwnd, id), WideFromUtf8(LoadString(string, c.language))) << id;
        }
        // The simulated camera is open: its USB version, "-" elsewhere, both buttons enabled.
        EXPECT_EQ(Rows(), 1);
        EXPECT_EQ(ItemText(hwnd, Dlg::kIdUsbVersion), L"V2.0.15");
        EXPECT_EQ(ItemText(hwnd, Dlg::kIdCameraVersion), L"-");
        EXPECT_TRUE(Enabled(Dlg::kIdUpgrade));
        EXPECT_TRUE(Enabled(Dlg::kIdUpgradeFile));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, Dlg::kIdVerifyCheck)));
        // The next round's Start replaces the backend, so this window must be gone by then.
        window.reset();
    }
}

TEST_F(Win32MainWindowTest, NoCameraLeavesTheButtonsDisabled) {
    Start("cameras=0");
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdUsbVersion), L"-");
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgradeFile));
}

TEST_F(Win32MainWindowTest, UpgradeRefusesAMissingChoiceOrFileWithAWarning) {
    Start();
    // Each refused click blocks inside its message box until the box is answered, so the clicks
    // run inside the script, which answers one box for each. The first click finds no path at all
    // (text 144), the second a path without a file (text 160).
    WindowScript script({Box(IDOK), Box(IDOK)});
    ASSERT_TRUE(script.Run([&] {
        ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0);
        chosen = (folder / "gone.img").wstring();  // chosen, then never there
        ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgradeFile, BM_CLICK, 0, 0);
        ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0);
    }));
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_EQ(boxTexts[0], S(144));
    EXPECT_EQ(boxTexts[1], S(160));
    EXPECT_TRUE(boxIcons[0]);  // the main window's boxes carry the warning icon
    EXPECT_FALSE(boxCancels[0]);
    // Direction 2 marks a request that sets something in the camera. Reads are allowed, as opening
    // the camera makes some of its own.
    for (const sim::SimRequest& request : backend->camera(0).log()) {
        EXPECT_NE(request.direction, 2u) << "nothing is sent";
    }
}

TEST_F(Win32MainWindowTest, CancelledFileChoiceEmptiesThePath) {
    Start();
    Choose(WriteImage("firmware.img", 4096));
    // The click is sent directly instead of through Choose, which would expect the path box to
    // show the chosen path.
    chosen.reset();
    ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgradeFile, BM_CLICK, 0, 0);
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdFilePath), L"");
}

// The progress window from the click to its end; returns what it showed.
struct ProgressSeen {
    // The starting values are ones a good run cannot leave behind: if the window never appeared,
    // the Close button would still count as enabled and the bar would stand at -1.
    std::wstring caption;
    std::wstring firstStatus;
    bool closeEnabledAtFirst = true;
    std::wstring lastStatus;
    int bar = -1;
};

// The step is called again for as long as it returns false, which is how it follows the window
// over time: the first call records the opening state, later calls wait for Close, and the last
// one records the result. `seen` is held by reference and must outlive the script.
ScriptStep Progress(ProgressSeen& seen) {
    return {ResourceString(162), [&seen](HWND dialog) {
                const bool closeEnabled =
                    ::IsWindowEnabled(::GetDlgItem(dialog, CProcessDialog::kIdClose)) != FALSE;
                // An empty caption marks the first call. This works because the window was matched
                // by its title, so the caption is no longer empty afterwards.
                if (seen.caption.empty()) {
                    seen.caption = Text(dialog);
                    seen.firstStatus = MessageText(dialog);
                    seen.closeEnabledAtFirst = closeEnabled;
                }
                // Close stays disabled while the upgrade runs, so this waits for the end without a
                // fixed delay.
                if (!closeEnabled) return false;
                // The status and the bar are read before the click, which ends the dialog and its
                // controls.
                seen.lastStatus = MessageText(dialog);
                seen.bar = static_cast<int>(
                    ::SendDlgItemMessageW(dialog, CProcessDialog::kIdProgress, PBM_GETPOS, 0, 0));
                ::SendDlgItemMessageW(dialog, CProcessDialog::kIdClose, BM_CLICK, 0, 0);
                return true;
            }};
}

TEST_F(Win32MainWindowTest, UpgradeRunsThroughTheProgressWindow) {
    // The camera restarts after the upgrade; it stays away for the rest of the test, since its
    // return reopens it and so clears the display and the path.
    Start("delay=3;away=600000");
    const std::wstring image = WriteImage("firmware.img", 65536);
    Choose(image);
    ProgressSeen seen;
    WindowScript script({Progress(seen)});
    ASSERT_TRUE(script.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    EXPECT_EQ(seen.caption, S(162));
    EXPECT_EQ(seen.firstStatus, S(153));
    EXPECT_FALSE(seen.closeEnabledAtFirst);
    EXPECT_EQ(seen.lastStatus, S(151));
    EXPECT_EQ(seen.bar, 100);
    // Every byte of the image reached the camera's EEPROM.
    std::ifstream in(fs::path(image), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const std::vector<uint8_t> eeprom = backend->camera(0).eeprom();
    // Fatal, because std::equal below reads as many bytes from the EEPROM as the image has. The
    // EEPROM copy may be longer, so only its beginning is compared.
    ASSERT_GE(eeprom.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom.begin()));
    // The main window is back as it was, the path kept while the camera restarts.
    EXPECT_TRUE(::IsWindowEnabled(hwnd));
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdFilePath), image);
}

// The open-file dialog offers boot images first, exactly as before, then firmware packages.
TEST_F(Win32MainWindowTest, FileFilterOffersImagesThenPackages) {
    const wchar_t images[] = L"QVX Files(*.img)\0*.img\0";
    // A file filter is a list of NUL-separated pairs closed by an additional NUL, so the strings
    // must be built with explicit lengths. `images` has 24 elements; taking 23 drops the literal's
    // own terminator and keeps the NUL after "*.img". The last part is 8 long: one NUL, the five
    // characters of "*.cab" and two NULs.
    const std::wstring expected = std::wstring(images, sizeof images / sizeof images[0] - 1) +
                                  S(kStringPackageFilter) + std::wstring(L"\0*.cab\0\0", 8);
    EXPECT_EQ(UpgradeFileFilter(), expected);
    EXPECT_EQ(S(kStringPackageFilter), L"Firmware packages(*.cab)");
}

// A package for another model gets a warning box with the reason and nothing reaches the
// camera; a package for its model runs through the progress window with the package's payload.
TEST_F(Win32MainWindowTest, PackageForAnotherModelGetsABoxAndAGoodOneIsWritten) {
    Start("delay=3;away=600000");
    const auto image = BootImageBuilder::Synthetic(16384);
    Choose(WritePackage("other.cab", image, {{0x046d, 0x0825}}));
    // Start has already opened the camera, so its requests are dropped here and the log holds only
    // what the refused upgrade causes.
    backend->camera(0).ClearLog();
    WindowScript refuse({Box(IDOK)});
    ASSERT_TRUE(refuse.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(boxTexts[0],
              L"This firmware package is for another camera model (this camera is 1209:0001); "
              L"nothing was written to the camera.");
    EXPECT_TRUE(boxIcons[0]);
    EXPECT_FALSE(boxCancels[0]);
    for (const sim::SimRequest& request : backend->camera(0).log()) {
        EXPECT_NE(request.direction, 2u) << "nothing is sent";
    }

    // The same image again with only the package's name and model changed, so the acceptance comes
    // from the model now matching the camera.
    Choose(WritePackage("update.cab", image, {{0x1209, 0x0001}}));
    ProgressSeen seen;
    WindowScript accept({Progress(seen)});
    ASSERT_TRUE(accept.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    EXPECT_EQ(boxTexts.size(), 1u);  // no further box
    EXPECT_EQ(seen.firstStatus, S(153));
    EXPECT_EQ(seen.lastStatus, S(151));
    EXPECT_EQ(seen.bar, 100);
    const std::vector<uint8_t> eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
}

TEST_F(Win32MainWindowTest, RefusedFrameEndsWithTheFailureText) {
    // Selector 14 carries the frames of the image. The image itself is good, so the failure comes
    // from the camera partway through the write, and the bar must stop short of 100.
    Start("delay=3;refuse=main:14@2");
    Choose(WriteImage("firmware.img", 65536));
    ProgressSeen seen;
    WindowScript script({Progress(seen)});
    ASSERT_TRUE(script.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    EXPECT_EQ(seen.lastStatus, S(145));
    EXPECT_LT(seen.bar, 100);
}

TEST_F(Win32MainWindowTest, ProgressWindowSwallowsEscapeAndShowsALostDevice) {
    // The delay on each request keeps the write going while the script presses Escape and reports
    // the device lost.
    Start("delay=40");
    Choose(WriteImage("firmware.img", 65536));
    std::wstring afterEscape, afterLost;
    bool closeAfterLost = false;
    // One visit does the whole sequence. The messages are sent, not posted, so each effect can be
    // read on the next line.
    WindowScript script({{S(162), [&](HWND dialog) {
                              ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // Escape
                              // A window that Escape had closed would give an empty text here and
                              // fail the comparison with the writing status below.
                              afterEscape = ::IsWindowVisible(dialog) ? MessageText(dialog) : L"";
                              // The main window forwards the device-lost message.
                              ::SendMessageW(hwnd, WM_UPGRADE_DEVICE_LOST, 0, 0);
                              afterLost = MessageText(dialog);
                              closeAfterLost =
                                  ::IsWindowEnabled(::GetDlgItem(dialog, CProcessDialog::kIdClose));
                              ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);  // Enter ends it
                              return true;
                          }}});
    ASSERT_TRUE(script.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    EXPECT_EQ(afterEscape, S(153));
    EXPECT_EQ(afterLost, S(167));
    EXPECT_TRUE(closeAfterLost);
    // The forwarded message cleared the main window's display too.
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdUsbVersion), L"-");
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
}

TEST_F(Win32MainWindowTest, DeviceChangeForCaptureDevicesRefillsTheList) {
    Start("cameras=2");
    ASSERT_EQ(Rows(), 2);
    backend->camera(1).Unplug();
    // The system passes a broadcast as a pointer to this structure in LPARAM. `data` keeps
    // pointing at it, so the change of class further down is seen by the later messages without
    // building a new one.
    DEV_BROADCAST_DEVICEINTERFACE_W broadcast = {};
    broadcast.dbcc_size = sizeof(broadcast);
    broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast.dbcc_classguid = kVolumeCategory;
    const auto data = reinterpret_cast<LPARAM>(&broadcast);
    // Other classes, other events and no data are ignored.
    ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, data);
    ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    // Now the class is right but the event is not an arrival or a removal, so the list must still
    // not be refilled.
    broadcast.dbcc_classguid = kCaptureCategory;
    ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, data);
    // The second camera is already gone, yet both rows remain, which shows that none of the three
    // messages caused a refill.
    EXPECT_EQ(Rows(), 2);
    ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, data);
    EXPECT_EQ(Rows(), 1);
    // The open camera (the first) stays selected and shown.
    EXPECT_EQ(::SendDlgItemMessageW(hwnd, Dlg::kIdDeviceList, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdUsbVersion), L"V2.0.15");
    backend->camera(1).Replug();
    ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, data);
    EXPECT_EQ(Rows(), 2);
}

TEST_F(Win32MainWindowTest, HotplugOfTheBackendReachesTheListWithoutABroadcast) {
    Start("cameras=2");
    backend->camera(1).Unplug();
    // No WM_DEVICECHANGE is sent: the backend's own monitor has to bring the news, and it reaches
    // the list only while messages are pumped. The five seconds are a limit, not a wait.
    EXPECT_TRUE(PumpUntil([&] { return Rows() == 1; }, 5000));
}

// A fixed list of cameras in recovery that the test changes, beside the simulated cameras.
class ListedRecovery : public RecoveryBackend {
  public:
    Status Enumerate(std::vector<RecoveryDevice>& out) override {
        // Copies the list as it is now, so a change to `devices` counts from the next enumeration
        // on.
        out = devices;
        return kStatusOk;
    }
    // Refuses every device and leaves the channel unset; these tests need devices that can be
    // listed, not opened.
    Status Open(const RecoveryDevice&, std::unique_ptr<RecoveryChannel>&) override {
        return kStatusDeviceNotConnected;
    }
    std::vector<RecoveryDevice> devices;
};

// Passes the normal cameras through to the simulator and replaces only the recovery side, so that
// a test can add and remove devices in recovery while the window is open. It does not own the
// simulator, which must outlive it.
class SimWithListedRecovery : public DeviceBackend {
  public:
    explicit SimWithListedRecovery(SimBackend& sim) : sim_(sim) {}
    const char* Name() const override { return "sim"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override { return sim_.Enumerate(out); }
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override {
        return sim_.Open(id, out);
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override {
        return sim_.CreateHotplugMonitor();
    }
    // Points into this object, so the object must outlive the window that uses it.
    RecoveryBackend* recovery() override { return &list; }
    ListedRecovery list;

  private:
    SimBackend& sim_;
};

// One warning box for a camera in its ROM bootloader: at start, in the window's language, and
// not again while the same device stays.
TEST_F(Win32MainWindowTest, ACameraInRecoveryAtStartGetsOneWarningBox) {
    for (const Language language : {Language::English, Language::Chinese}) {
        // The vector would otherwise still hold the first language's box and the count of one
        // would fail.
        boxTexts.clear();
        WindowScript script({Box(IDOK)});
        // Start runs inside the script because the box opens while the window is starting and
        // would block it without an answer.
        ASSERT_TRUE(script.Run([&] { Start("cameras=2;recovery=1", language); }));
        ASSERT_EQ(boxTexts.size(), 1u);
        EXPECT_EQ(boxTexts[0], ResourceString(kStringCameraInRecovery, language));
        EXPECT_NE(boxTexts[0].find(L"camflash recover"), std::wstring::npos);
        EXPECT_TRUE(boxIcons[0]);
        EXPECT_FALSE(boxCancels[0]);
        EXPECT_EQ(Rows(), 1) << "the camera in recovery is not listed";
        // A script that is expected not to finish: Run returns false because no box comes to take
        // its only step.
        WindowScript quiet({Box(IDOK)});
        EXPECT_FALSE(quiet.Run([&] {
            ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            Pump();
        }));
        EXPECT_EQ(boxTexts.size(), 1u);
        window.reset();
    }
}

// A device in recovery has no capture interface to announce its arrival: the system's word
// that its devices changed makes the window look, and one box follows per device that arrives.
TEST_F(Win32MainWindowTest, ACameraThatArrivesInRecoveryGetsOneWarningBox) {
    std::string error;
    // Start is not used here, since the window has to be built on the wrapper rather than on the
    // simulator itself.
    auto sim = SimBackend::FromText("", &error);
    ASSERT_TRUE(sim) << error;
    SimWithListedRecovery both(*sim);
    window = std::make_unique<Dlg>(both, MakeConfigPaths(folder.string(), true, nullptr, nullptr),
                                   [] { return true; });
    ASSERT_NE(window->Create(), nullptr);
    hwnd = window->hwnd();
    Pump();
    // Sets which devices are in recovery, tells the window that something changed, and returns
    // whether a warning box came up. The sequence below goes none, one, the same one, none, the
    // same one; only the second and the fifth call find a device that was absent before, hence two
    // boxes in total.
    auto devicesChanged = [&](std::vector<RecoveryDevice> present) {
        both.list.devices = std::move(present);
        WindowScript script({Box(IDOK)});
        return script.Run([&] {
            ::SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            Pump();
        });
    };
    const RecoveryDevice device{"PCIROOT(0)#USB(2)", "USB\\VID_04B4&PID_00F3\\5&1&0&2", 0, 2,
                                "no driver is bound to it"};
    EXPECT_FALSE(devicesChanged({}));
    EXPECT_TRUE(devicesChanged({device})) << "it arrived";
    EXPECT_FALSE(devicesChanged({device})) << "it stays";
    // The departure must be noticed without a box, and it must make the window forget the device,
    // or its return would count as already reported.
    EXPECT_FALSE(devicesChanged({}));
    EXPECT_TRUE(devicesChanged({device})) << "it came again";
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_EQ(boxTexts[1], S(kStringCameraInRecovery));
    EXPECT_EQ(Rows(), 1);
    // `both` and `sim` are locals and go at the end of the test, before TearDown runs, so the
    // window that refers to them has to be destroyed here.
    window.reset();
}

// A camera another program streams from: a question first; No sends nothing, Yes upgrades.
TEST_F(Win32MainWindowTest, CameraInUseIsUpgradedOnlyAfterYes) {
    Start("in-use=1;delay=3;away=600000");
    Choose(WriteImage("firmware.img", 8192));
    backend->camera(0).ClearLog();
    WindowScript refuse({Box(IDNO)});
    ASSERT_TRUE(refuse.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(boxTexts[0], S(kStringCameraInUse));
    EXPECT_TRUE(boxIcons[0]);
    // Stricter than in the other refusals: after No there is not even a read.
    EXPECT_TRUE(backend->camera(0).log().empty());

    ProgressSeen seen;
    // The steps are taken in order, so the question must come before the progress window.
    WindowScript accept({Box(IDYES), Progress(seen)});
    ASSERT_TRUE(accept.Run([&] { ::SendDlgItemMessageW(hwnd, Dlg::kIdUpgrade, BM_CLICK, 0, 0); }));
    // One box from the refused attempt and one from this one, so the second question is at index
    // 1.
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_EQ(boxTexts[1], S(kStringCameraInUse));
    EXPECT_EQ(seen.lastStatus, S(151));
}

TEST_F(Win32MainWindowTest, DeviceCommandsAskFirst) {
    Start();
    backend->camera(0).ClearLog();
    // The reboot question gets Cancel and the factory-default question gets OK, so a single
    // request that sets something is expected at the end.
    WindowScript script({Box(IDCANCEL), Box(IDOK)});
    ASSERT_TRUE(script.Run([&] {
        ::SendMessageW(hwnd, WM_COMMAND, kCommandReboot, 0);
        ::SendMessageW(hwnd, WM_COMMAND, kCommandFactoryDefault, 0);
    }));
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_EQ(boxTexts[0], S(187));
    EXPECT_EQ(boxTexts[1], S(188));
    EXPECT_TRUE(boxCancels[0]);
    EXPECT_TRUE(boxIcons[1]);
    // Cancel sent nothing; OK sent exactly the factory-default request, one byte 0.
    std::vector<sim::SimRequest> sets;
    for (const sim::SimRequest& request : backend->camera(0).log()) {
        if (request.direction == 2) sets.push_back(request);
    }
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].selector, 10u);
    EXPECT_EQ(sets[0].bytes, std::vector<uint8_t>{0});
}

// The timer's message is sent by hand, so no timer has to run out. The timer asks no question,
// unlike the reboot command, so no script is needed to answer one.
TEST_F(Win32MainWindowTest, TimerOneRebootsOnceAndClearsTheDisplay) {
    Start();
    backend->camera(0).ClearLog();
    ::SendMessageW(hwnd, WM_TIMER, MainDialogView::kTimerReboot, 0);
    std::vector<sim::SimRequest> sets;
    for (const sim::SimRequest& request : backend->camera(0).log()) {
        if (request.direction == 2) sets.push_back(request);
    }
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].selector, 24u);
    EXPECT_EQ(ItemText(hwnd, Dlg::kIdUsbVersion), L"-");
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
}

TEST_F(Win32MainWindowTest, EscapeAndEnterNeverCloseTheMainWindow) {
    Start();
    ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(window->ended());
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->ended());
}

TEST_F(Win32MainWindowTest, NameDialogSetsNamesWithinTheRules) {
    Start("", Language::Chinese);
    // Exactly the longest name allowed. One more character, 33 in all, must be refused with text
    // 179.
    const std::wstring name32(32, L'N');
    const std::wstring cjk = L"会议室相机";
    std::wstring caption, uvcName, label;
    std::vector<std::wstring> answers;
    // Its own handler instead of Box, to gather the three answers apart: the first name is
    // accepted (180), the one that is too long refused (179), and the other field accepted (180).
    auto box = [&](HWND b) {
        answers.push_back(MessageText(b));
        boxIcons.push_back(HasVisibleIcon(b));
        ::PostMessageW(b, WM_COMMAND, IDOK, 0);
        return true;
    };
    // Fields and buttons come in pairs: 1028 is applied by 1033, and 1029 by 1034.
    auto set = [](HWND dialog, int field, const std::wstring& text, int button) {
        ::SetDlgItemTextW(dialog, field, text.c_str());
        Click(dialog, button);
    };
    const std::wstring title = S(181);
    WindowScript script({
        {title,
         [&](HWND d) {
             caption = Text(d);
             uvcName = ItemText(d, 1028);
             label = ItemText(d, 1030);
             set(d, 1028, name32, 1033);
             return true;
         }},
        {AppTitle(), box},
        {title,
         [&](HWND d) {
             // A modal message box disables the dialog that owns it. Returning false has the step
             // tried again until the dialog is enabled, so the next name is not entered underneath
             // an open box.
             if (!::IsWindowEnabled(d)) return false;
             set(d, 1028, name32 + L"N", 1033);
             return true;
         },
         true},
        {AppTitle(), box},
        {title,
         [&](HWND d) {
             if (!::IsWindowEnabled(d)) return false;
             set(d, 1029, cjk, 1034);
             return true;
         },
         true},
        {AppTitle(), box},
        {title,
         [&](HWND d) {
             if (!::IsWindowEnabled(d)) return false;
             ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
             return true;
         },
         true},
    });
    // A step that comes back to the dialog waits until the box over it has gone.
    ASSERT_TRUE(script.Run([&] { ::SendMessageW(hwnd, WM_COMMAND, kCommandNameSetting, 0); }))
        << "stopped at step " << script.stepsDone();
    EXPECT_EQ(caption, L"名称设置");
    EXPECT_EQ(label, L"视频设备名称");
    EXPECT_EQ(uvcName, L"Simulated Conference Camera");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], S(180));
    EXPECT_EQ(answers[1], S(179));
    EXPECT_EQ(answers[2], S(180));
    EXPECT_FALSE(boxIcons[0]);  // the name dialog's boxes carry no icon
    // The camera got the 32 characters and the CJK name as UTF-8, zero-padded to 64 bytes.
    std::vector<sim::SimRequest> sets;
    for (const sim::SimRequest& request : backend->camera(0).log()) {
        if (request.direction == 2 && request.node == 3) sets.push_back(request);
    }
    // Three names were tried but two requests were made: the refused one never reached the camera.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].selector, 1u);
    EXPECT_EQ(sets[0].bytes.size(), 64u);
    // Compares 33 bytes, the 32 letters and the first zero after them, so a missing terminator
    // would be caught.
    EXPECT_EQ(std::string(sets[0].bytes.begin(), sets[0].bytes.begin() + 33),
              std::string(32, 'N') + '\0');
    const std::string utf8 = Utf8FromWide(cjk);
    EXPECT_EQ(sets[1].selector, 2u);
    EXPECT_EQ(std::string(sets[1].bytes.begin(), sets[1].bytes.begin() + utf8.size()), utf8);
    // The five characters take 15 bytes in UTF-8, so the byte at index 15 must be the first of the
    // zero padding.
    EXPECT_EQ(sets[1].bytes[utf8.size()], 0);
}

TEST_F(Win32MainWindowTest, LanguageCommandWritesTheSettingAndStartsANewCopy) {
    Start();
    ::SendMessageW(hwnd, WM_COMMAND, kCommandChinese, 0);
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(window->ended());
    // Windows' own INI reader sees what the program wrote.
    wchar_t value[64] = {};
    // The full path matters: given a bare file name, the INI functions look in the Windows
    // directory. A missing key yields the empty default, which fails the comparison.
    const std::wstring ini = (folder / "configure.ini").wstring();
    ::GetPrivateProfileStringW(L"Settings", L"language", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"Chinese");
}

}  // namespace
}  // namespace camflash::test
