/*
 * Drives the main dialog's presenter against a fake view and simulated cameras, and checks what it
 * shows, what it sends and when it lets a camera go. A test sets up the view (selected row, path,
 * queued answers), calls the presenter as a window would, then reads the view's records and the
 * camera's request log. The fixture owns the folder, clock, backend, view and presenter, and Start
 * builds them in the order they depend on each other. A second fixture extends it to pack, sign
 * and trust firmware packages, and runs refusals and good upgrades from case tables.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeMainDialogView.h"
#include "PortableTest.h"
#include "PrivateStateFolder.h"
#include "device/CaptureVideo.h"
#include "device/ExtensionUnit.h"
#include "device/ExtensionUnitProtocol.h"
#include "device/HotplugMonitor.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"
#include "res/InterfaceLanguage.h"
#include "res/MenuResources.h"
#include "ui/MainDialogPresenter.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash::test {
namespace {

namespace fs = std::filesystem;
using View = MainDialogView;
// What Rows() returns when no camera's versions are shown: one dash for each of its four rows.
const std::vector<std::string> kCleared(4, "-");
// The menu commands that are enabled and disabled together with the two upgrade buttons;
// ExpectEnabled walks this list.
constexpr int kMenuCommands[] = {kCommandNameSetting, kCommandReboot, kCommandFactoryDefault};

// Base fixture: each test gets its own folder, and Start makes a new clock, backend, view and
// presenter. Start can be called again within a test, which is how the case tables get a clean
// window per case; the folder and what is in it stay until TearDown.
class MainDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // Most expected texts are English, and a test may have switched the language in this
        // process, so each test sets it again.
        SetInterfaceLanguage(Language::English);
        // The process id and the test's name together keep test processes that run side by side
        // out of each other's folder.
        folder = fs::temp_directory_path() /
                 ("camflash-ui-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that ended before TearDown may have left a folder of the same name.
        fs::remove_all(folder);
        fs::create_directories(folder);
        paths = MakeConfigPaths(folder.string(), true, nullptr, nullptr);
        // The machine's own trusted keys stay out of it: none unless a test installs them.
        keys = folder / "keys";
        // The variable names a folder that is not created here. It comes into being when a test
        // installs a key, so until then there is nothing to trust.
        SetEnv(kTrustedKeysVariable, keys.string().c_str());
    }
    void TearDown() override {
        // The presenter ends first, while the view and the backend it was built on still exist and
        // before its files are deleted.
        presenter.reset();
        UnsetEnv(kTrustedKeysVariable);
        fs::remove_all(folder);
    }

    // `absent` cameras are unplugged before the window starts.
    void Start(size_t cameras = 1, sim::SimCameraConfig config = {},
               std::vector<size_t> absent = {}) {
        // On a second call the presenter must go before the view and backend it was built on are
        // replaced below.
        presenter.reset();
        // Tests step this clock with Advance, so a camera's restart takes no real waiting.
        clock = sim::SimClock::Manual();
        backend = std::make_unique<SimBackend>(cameras, config, clock);
        // Unplugging comes before the presenter is built, so the first listing in OnInitDialog
        // does not find these cameras.
        for (size_t index : absent) {
            backend->camera(index).Unplug();
        }
        view = std::make_unique<FakeMainDialogView>();
        presenter = std::make_unique<MainDialogPresenter>(*view, *backend, paths);
        // A failed ASSERT here leaves only Start, not the test that called it; the failure is
        // still recorded.
        ASSERT_TRUE(presenter->OnInitDialog());
    }

    // The rows 1023, 1024, 1025, 1029.
    std::vector<std::string> Rows() const {
        // The order matters to the expected lists: camera, AF, MCU, USB. A simulated camera with
        // default settings gives "-", "-", "-", "V2.0.15".
        return {view->texts[View::kIdCameraVersion], view->texts[View::kIdAfVersion],
                view->texts[View::kIdMcuVersion], view->texts[View::kIdUsbVersion]};
    }
    // Whether the buttons and the device commands are all enabled (true), all disabled (false).
    void ExpectEnabled(bool on) const {
        // Checks the two buttons and then each entry of kMenuCommands, so a state where only some
        // of them follow fails whichever way it is asked.
        EXPECT_EQ(view->enabled[View::kIdUpgradeFile], on);
        EXPECT_EQ(view->enabled[View::kIdUpgrade], on);
        for (int command : kMenuCommands) {
            EXPECT_EQ(view->commands[command], on) << command;
        }
    }

    // SET requests of camera `index` on the main unit with `selector`.
    std::vector<sim::SimRequest> Sets(size_t index, uint32_t selector) const {
        // Reads the log as it stands, so the result covers everything since the camera was made or
        // since the last ClearLog. Tests that count requests clear the log first or compare with
        // an earlier count.
        std::vector<sim::SimRequest> out;
        for (const auto& r : backend->camera(index).log()) {
            // All three must match: the same selector read with a GET, or sent to another unit, is
            // not counted.
            if (r.node == kMainUnit.node && r.selector == selector && r.direction == kSet) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Returns the full path, ready to be handed to Choose. An existing file of that name is
    // overwritten.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path file = folder / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string ReadConfig() const {
        std::ifstream in(paths.besideExecutable, std::ios::binary);
        // A missing file gives a text of its own, so that it cannot be mistaken for an empty one.
        if (!in) return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Picks `path` through "Upgrade File...".
    void Choose(const std::string& file) {
        // Queues the answer the fake view gives when the presenter asks for a file; the checks
        // below then show that the presenter put it into the path field.
        view->choices.push_back(file);
        ASSERT_TRUE(presenter->OnCommand(View::kIdUpgradeFile));
        ASSERT_EQ(view->path, file);
    }

    // Holds everything a test writes: images, packages, the settings file and the keys folder.
    // Deleted in TearDown.
    fs::path folder;
    fs::path keys;
    ConfigPaths paths;
    // Shared with the backend, so that Advance here moves the time the simulated cameras see.
    std::shared_ptr<sim::SimClock> clock;
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<FakeMainDialogView> view;
    // Declared last, so it is also destroyed before the view and backend if TearDown has not reset
    // it.
    std::unique_ptr<MainDialogPresenter> presenter;
};

// With two cameras the first row is selected and opened, and the second is only listed. Also
// checks that the labels and buttons take their texts from the string table.
TEST_F(MainDialog, StartsWithTheFirstCameraOpen) {
    Start(2);
    EXPECT_EQ(view->caption, "CamFlashAgent V1.3(Cypress)");
    EXPECT_EQ(view->rows, (std::vector<std::string>(2, "Simulated Conference Camera")));
    EXPECT_EQ(view->selected, 0);
    EXPECT_EQ(presenter->device()->moniker().key, "sim:0");
    EXPECT_EQ(presenter->device()->deviceName, "Simulated Conference Camera");
    ASSERT_EQ(presenter->monikers().size(), 2u);
    EXPECT_EQ(presenter->monikers()[1].key, "sim:1");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"-", "-", "-", "V2.0.15"}));
    ExpectEnabled(true);
    EXPECT_TRUE(view->hidden[View::kIdVerifyCheck]);
    // Pairs of a control and the string that belongs in it, checked against the English table in
    // the loop below.
    const std::pair<int, int> texts[] = {{View::kIdDevicesLabel, 165}, {View::kIdCameraLabel, 139},
                                         {View::kIdAfLabel, 140},      {View::kIdMcuLabel, 141},
                                         {View::kIdUsbLabel, 190},     {View::kIdUpgradeFile, 164},
                                         {View::kIdUpgrade, 162},      {View::kIdVerifyCheck, 173}};
    for (const auto& [id, stringId] : texts) {
        EXPECT_EQ(view->texts[id], LoadString(stringId, Language::English)) << id;
    }
    // One text is spelled out as well, because the loop compares with the table and would not
    // notice a wrong text in it.
    EXPECT_EQ(view->texts[View::kIdUsbLabel], "USB Version");
    EXPECT_TRUE(backend->camera(1).log().empty());  // listed, not opened
    EXPECT_NE(presenter->hotplugMonitor(), nullptr);
    EXPECT_TRUE(view->messages.empty());
}

// An empty list is a valid start: OnInitDialog still succeeds, no row is selected (-1), and the
// device object exists but is not open.
TEST_F(MainDialog, StartsWithoutCameras) {
    Start(0);
    EXPECT_TRUE(view->rows.empty());
    EXPECT_EQ(view->selected, -1);
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "");  // never rendered: the template's "-"
    EXPECT_FALSE(view->enabled[View::kIdUpgrade]);
    EXPECT_FALSE(presenter->device()->IsOpen());
    EXPECT_TRUE(view->hidden[View::kIdVerifyCheck]);
}

TEST_F(MainDialog, ChineseCaptionComesFromTheTable) {
    // Has to come before Start, because OnInitDialog fills in the caption and the labels.
    SetInterfaceLanguage(Language::Chinese);
    Start(1);
    // The caption is string 163 with the version part appended; that part is the same in both
    // languages.
    EXPECT_EQ(view->caption, std::string(LoadString(163, Language::Chinese)) + " V1.3(Cypress)");
    EXPECT_EQ(view->texts[View::kIdUpgrade], LoadString(162, Language::Chinese));
    // The setting outlives the fixture, so it is put back for whatever runs next in this process.
    SetInterfaceLanguage(Language::English);
}

TEST_F(MainDialog, SelectingACameraThatCannotOpenClearsTheDisplayAndThePath) {
    Start(2);
    // Written straight into the view to stand for a file chosen earlier; it need not exist, as
    // only its clearing is checked.
    view->path = "/tmp/chosen.img";
    // No OnDeviceChange follows, so row 1 is still in the list and the selection below tries to
    // open a camera that has left.
    backend->camera(1).Unplug();  // gone before the list was refilled
    view->selected = 1;
    presenter->OnDeviceSelChange();
    EXPECT_EQ(Rows(), kCleared);
    ExpectEnabled(false);
    EXPECT_EQ(view->path, "");
    EXPECT_FALSE(presenter->device()->IsOpen());
    EXPECT_TRUE(view->messages.empty());  // a failed open shows no box

    // The failed selection emptied the path, so it is filled again to show that a successful
    // selection empties it too.
    view->path = "/tmp/chosen.img";
    view->selected = 0;
    presenter->OnDeviceSelChange();
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    ExpectEnabled(true);
    EXPECT_EQ(view->path, "");  // a new selection forgets the chosen file
    EXPECT_EQ(view->tips[View::kIdDeviceList], "");
}

TEST_F(MainDialog, VersionRowsFollowTheRecord) {
    Start(1);
    DeviceInfo info;
    info.cameraVersion = "1.4.2";
    info.cameraDate = "2026-03-09";
    info.afVersion = "-";
    info.afDate = "2025-11-20";
    info.mcuVersion = "2.1.0";
    info.mcuDate = "-";
    info.usbVersion = "-";
    presenter->ShowDeviceInfo(&info);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"V1.4.2 2026-03-09", "-", "V2.1.0 -", "-"}));
    ExpectEnabled(true);  // enabled even when rows show "-"
    // A null record stands for no camera: all four rows go back to "-" and the buttons and
    // commands are disabled.
    presenter->ShowDeviceInfo(nullptr);
    EXPECT_EQ(Rows(), kCleared);
    ExpectEnabled(false);
}

// An empty path gets message 144. A folder, a missing file and a file deleted after it was made
// all get 160. Each case ends with one box and no progress window.
TEST_F(MainDialog, UpgradeChecksThePathFirst) {
    Start(1);
    // The file really existed under this path before it is removed, which sets this case apart
    // from a name that was never there.
    const std::string gone = WriteFile("gone.img", BootImageBuilder::Synthetic(4096));
    fs::remove(gone);
    struct Case {
        const char* what;
        std::string path;
        int message;
    };
    const Case cases[] = {
        {"empty", "", 144},
        {"folder", folder.string(), 160},
        {"missing", (folder / "none.img").string(), 160},
        {"chosen, then deleted", gone, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is shared by all cases, so the boxes of the case before are dropped to let
        // the count below start from zero.
        view->messages.clear();
        view->path = c.path;
        view->answers = {true};
        // True means the command was handled, not that an upgrade ran; the refusals return it too.
        EXPECT_TRUE(presenter->OnCommand(View::kIdUpgrade));
        ASSERT_EQ(view->messages.size(), 1u);
        EXPECT_EQ(view->messages[0].stringId, c.message);
        EXPECT_EQ(view->messages[0].buttons, View::Buttons::Ok);
        EXPECT_TRUE(view->progressRuns.empty());
        EXPECT_FALSE(presenter->upgradeRunning());
    }
    // Covers all the cases together, since the log is not cleared between them.
    EXPECT_TRUE(Sets(0, kSelectorEeprom).empty());
}

TEST_F(MainDialog, UpgradeFileSetsOrClearsThePath) {
    Start(1);
    view->path = "/tmp/earlier.img";
    // No value stands for a picker closed without a choice. The earlier path is then emptied
    // rather than kept.
    view->choices.push_back(std::nullopt);
    EXPECT_TRUE(presenter->OnCommand(View::kIdUpgradeFile));
    EXPECT_EQ(view->path, "");
    Choose("/tmp/firmware.img");
}

// Follows one upgrade from start to end: the request handed to the progress window, the history
// record in it, the bytes in the camera's EEPROM, and the state of the window and the write lock
// afterwards.
TEST_F(MainDialog, UpgradeRunsTheProgressWindowForTheChosenFile) {
    Start(1);
    const auto image = BootImageBuilder::Synthetic(20000);
    const std::string file = WriteFile("firmware.img", image);
    Choose(file);
    EXPECT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    ASSERT_EQ(view->progressRuns.size(), 1u);
    EXPECT_EQ(view->progressRuns[0].mode, kUpgradeModeEeprom);
    EXPECT_EQ(view->progressRuns[0].filePath, file);
    // The same device object, not a second connection, is handed to the progress window.
    EXPECT_EQ(view->progressRuns[0].device, presenter->device());
    // The history line names the camera and the versions the window showed before the write.
    const auto& record = view->progressRuns[0].record;
    ASSERT_TRUE(record.has_value());
    // The record identifies the camera by its port, which is why the port must not be empty; the
    // node and the row's name are kept beside it.
    const DeviceIdentity written = presenter->device()->moniker();
    EXPECT_FALSE(written.port.empty());
    EXPECT_EQ(record->id, written.port);
    EXPECT_EQ(record->node, written.node);
    EXPECT_EQ(record->name, view->rows.at(0));
    ASSERT_TRUE(record->before.has_value());
    // The record holds the bare version, for example 2.0.15, while the row shows it with a "V" in
    // front.
    EXPECT_EQ("V" + record->before->usb, view->texts[View::kIdUsbVersion]);
    EXPECT_EQ(record->before->camera, "-");
    // The request is made before the write, so there are no versions to record for the time after
    // it.
    EXPECT_FALSE(record->after.has_value());
    EXPECT_EQ(view->waits, 0);  // the worker ended inside the progress window
    const auto eeprom = backend->camera(0).eeprom();
    // The EEPROM may be larger than the image, so only its first image.size() bytes are compared.
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
    // The window is as it was, and it let go of the camera's write lock.
    EXPECT_FALSE(presenter->upgradeRunning());
    EXPECT_TRUE(presenter->CanClose());
    EXPECT_EQ(view->path, file);
    EXPECT_EQ(presenter->device()->moniker().key, "sim:0");
    EXPECT_TRUE(view->messages.empty());
    clock->Advance(std::chrono::seconds(2));  // the camera restarts after a good write
    // A second connection to the same camera can take the write lock only if the presenter has
    // given it up.
    CaptureVideo other(*backend);
    const DeviceIdentity camera = presenter->device()->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    EXPECT_EQ(other.LockWrites(), kStatusOk);
}

// The progress window has ended but its worker still writes: until it ends, nothing reaches the
// camera from this window and the window cannot close.
TEST_F(MainDialog, WorkerOutlivingTheProgressWindowHoldsTheWindow) {
    Start(2);
    Choose(WriteFile("firmware.img", BootImageBuilder::Synthetic(16384)));
    // The worker stops after its first accepted frame until released.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    // The presenter makes the job itself, so the observer that stops the worker is put in through
    // this hook.
    view->prepareJob = [&](UpgradeJob& job) {
        job.progressObserver = [&](uint64_t, uint64_t) {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            // The wait gives up the mutex, which lets the test see held and later set release.
            // Once release is true, later calls of the observer pass straight through.
            changed.wait(lock, [&] { return release; });
        };
    };
    // Keeps the progress window up until the worker has stopped. Without this wait the worker
    // might not have begun, or might already be done, when the window closes.
    view->insideProgress = [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    };
    view->closeProgressEarly = true;
    // Placed directly in the view as if timer 1 were running, so the check below can see whether
    // the presenter has removed it.
    view->timers[View::kTimerReboot] = 1000;
    // Runs while the presenter waits for the worker, the one stretch in which the progress window
    // is gone and the upgrade still counts as running.
    view->whileWaiting = [&] {
        EXPECT_TRUE(presenter->upgradeRunning());
        EXPECT_FALSE(presenter->CanClose());
        // Both counts are taken while the worker is stopped, so any later change comes from the
        // commands tried below.
        const size_t events = view->events.size();
        const uint64_t requests = backend->camera(0).requestCount();
        for (int command : {kCommandReboot, kCommandFactoryDefault, kCommandNameSetting,
                            kCommandChinese, kCommandEnglish, View::kIdUpgrade}) {
            // The commands report that they were handled although they do nothing while the worker
            // runs.
            EXPECT_TRUE(presenter->OnCommand(command)) << command;
        }
        presenter->OnTimer(View::kTimerReboot);
        EXPECT_EQ(view->timers.count(View::kTimerReboot), 1u);  // reboots once the worker ends
        // Even a change of selection keeps the device on the first camera, and the second one gets
        // no request.
        view->selected = 1;
        presenter->OnDeviceSelChange();
        EXPECT_EQ(presenter->device()->moniker().key, "sim:0");
        EXPECT_EQ(view->events.size(), events);  // no box, dialog, launch or end
        EXPECT_EQ(backend->camera(0).requestCount(), requests);
        EXPECT_TRUE(backend->camera(1).log().empty());
        // Comes last, after everything that must hold during the write. The checks above are
        // EXPECT, so a failed one still gets here; without the release the worker would never end.
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    };
    EXPECT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    EXPECT_EQ(view->waits, 1);
    EXPECT_EQ(view->progressRuns.size(), 1u);
    EXPECT_FALSE(presenter->upgradeRunning());
    EXPECT_TRUE(presenter->CanClose());

    // Now timer 1 goes ahead, once the camera is back from its restart.
    clock->Advance(std::chrono::seconds(2));
    // Drops the requests of the upgrade, so that the log holds just what the reopening and the
    // timer send.
    backend->camera(0).ClearLog();
    // The row was left at 1 by the refused change above, so the first camera has to be selected
    // again before the timer can reboot it.
    view->selected = 0;
    presenter->OnDeviceSelChange();
    presenter->OnTimer(View::kTimerReboot);
    EXPECT_EQ(Sets(0, kSelectorReboot).size(), 1u);
}

TEST_F(MainDialog, HotplugRefillKeepsTheOpenCameraSelected) {
    // Camera 1 exists in the backend but is unplugged, so the list starts with one row and the
    // replug below adds the second.
    Start(2, {}, {1});
    ASSERT_EQ(view->rows.size(), 1u);
    backend->camera(1).Replug();
    ASSERT_NE(presenter->hotplugMonitor(), nullptr);
    // The monitor must have noticed the replug by itself. The presenter is then told by hand, as
    // the window's message would do it.
    EXPECT_TRUE(presenter->hotplugMonitor()->Wait(5000));
    presenter->OnDeviceChange();
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(view->selected, 0);
    EXPECT_EQ(presenter->monikers().at(1).key, "sim:1");
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    EXPECT_TRUE(backend->camera(1).log().empty());  // listed, not opened

    // The open camera leaves: nothing selected, the old versions stay, the buttons too.
    backend->camera(0).Unplug();
    presenter->OnDeviceChange();
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->selected, -1);
    EXPECT_EQ(presenter->monikers().at(0).key, "sim:1");
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    ExpectEnabled(true);
    EXPECT_EQ(presenter->device()->moniker().key, "sim:0");  // closed only by a failing request

    // Back again: selected and opened afresh through the normal selection (its old connection
    // died with it): versions read again, the chosen path emptied.
    view->path = "/tmp/chosen.img";
    backend->camera(0).Replug();
    // Cleared after the replug, so a log that is no longer empty proves that the refill itself
    // opened the camera and read from it.
    backend->camera(0).ClearLog();
    presenter->OnDeviceChange();
    EXPECT_EQ(view->selected, 0);
    EXPECT_FALSE(backend->camera(0).log().empty());
    EXPECT_TRUE(presenter->device()->IsOpen());
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    EXPECT_TRUE(view->path.empty());
    // A refill while it stays does not touch it.
    backend->camera(0).ClearLog();
    presenter->OnDeviceChange();
    EXPECT_TRUE(backend->camera(0).log().empty());
}

// A refill renumbers the rows: the window follows its camera to its new row and never takes a
// row for a camera after the list has changed under it.
TEST_F(MainDialog, RefillThatRenumbersTheRowsFollowsTheCamera) {
    // Rows start as sim:0, sim:1, sim:2. Without sim:0 they become sim:1, sim:2, so the open
    // camera moves from row 2 to row 1.
    Start(3);
    view->selected = 2;
    presenter->OnDeviceSelChange();
    ASSERT_EQ(presenter->device()->moniker().key, "sim:2");
    const std::string name = view->rows.at(2);

    backend->camera(0).Unplug();
    presenter->OnDeviceChange();
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(view->selected, 1);
    EXPECT_EQ(presenter->monikers().at(1).key, "sim:2");
    // Row 1 belonged to this camera before the refill. If the presenter went by the old numbering,
    // the request would turn up in this log.
    backend->camera(1).ClearLog();
    presenter->OnDeviceSelChange();  // the user picks the same row again
    EXPECT_EQ(presenter->device()->moniker().key, "sim:2");
    EXPECT_EQ(presenter->device()->deviceName, name);
    EXPECT_TRUE(backend->camera(1).log().empty());

    // A row that no longer exists (the view still holds it) opens nothing.
    backend->camera(2).Unplug();
    presenter->OnDeviceChange();
    ASSERT_EQ(view->rows.size(), 1u);
    // Only row 0 is left, holding sim:1. Row 1 is past the end and must be treated as no camera,
    // not mapped to the one that remains.
    view->selected = 1;
    backend->camera(1).ClearLog();
    presenter->OnDeviceSelChange();
    EXPECT_EQ(Rows(), kCleared);
    EXPECT_TRUE(backend->camera(1).log().empty());
}

// The camera restarts after a good write. When it is back, the window talks to the new
// connection: a second upgrade works instead of failing on the dead one.
TEST_F(MainDialog, CameraBackAfterAnUpgradeIsOpenedAfresh) {
    Start(1);
    const auto image = BootImageBuilder::Synthetic(8192);
    Choose(WriteFile("firmware.img", image));
    ASSERT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    // The clock has not moved since the write, so the simulated camera is still away and the
    // refill finds no camera.
    presenter->OnDeviceChange();  // it has left to restart
    EXPECT_EQ(view->selected, -1);
    EXPECT_TRUE(view->rows.empty());

    clock->Advance(std::chrono::seconds(2));
    presenter->OnDeviceChange();  // back
    EXPECT_EQ(view->selected, 0);
    EXPECT_TRUE(presenter->device()->IsOpen());
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    EXPECT_TRUE(view->path.empty());

    Choose(WriteFile("again.img", image));
    // The log still holds the first upgrade's frames, so the second one is proved by a higher
    // count and not by a log that has entries.
    const size_t frames = Sets(0, kSelectorEeprom).size();
    ASSERT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    EXPECT_GT(Sets(0, kSelectorEeprom).size(), frames);
    EXPECT_TRUE(view->messages.empty());
}

// Leaving and returning while a worker owns the camera: the window keeps its hands off it and
// opens it afresh once the worker has ended.
TEST_F(MainDialog, CameraReturningDuringAnUpgradeIsOpenedWhenItEnds) {
    Start(1);
    Choose(WriteFile("firmware.img", BootImageBuilder::Synthetic(8192)));
    size_t requestsWhileRunning = 0;
    // The write itself stays off the camera, so that every request counted below is the main
    // window's own, however the write's thread is scheduled.
    view->prepareJob = [](UpgradeJob& job) { job.device = nullptr; };
    view->insideProgress = [&] {
        backend->camera(0).Unplug();
        presenter->OnDeviceChange();
        backend->camera(0).Replug();
        // Taken after the replug, so the difference covers only what the refill on the next line
        // sends.
        const uint64_t before = backend->camera(0).requestCount();
        presenter->OnDeviceChange();
        // The returned camera gets its row selected again at once, though it is not opened until
        // the job has ended.
        EXPECT_EQ(view->selected, 0);
        requestsWhileRunning = backend->camera(0).requestCount() - before;
    };
    ASSERT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    // The number was taken inside the progress window. That the device is open below shows the
    // opening took place afterwards.
    EXPECT_EQ(requestsWhileRunning, 0u);
    EXPECT_TRUE(presenter->device()->IsOpen());
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
    EXPECT_TRUE(view->path.empty());  // the normal selection ran
}

// A camera whose requests found it gone (closed by the device object) is opened again once it
// is listed again.
TEST_F(MainDialog, CameraFoundGoneByARequestIsReopenedWhenBack) {
    Start(1);
    backend->camera(0).Unplug();
    uint8_t value = 0;
    // The request fails with a negative status because the camera has left, and on that failure
    // the device object closes itself. This is what leaves the presenter with a closed device
    // before the list has changed.
    EXPECT_LT(presenter->device()->ExtensionControl(kSelectorDeviceInfo, kGet, &value, 1), 0);
    ASSERT_FALSE(presenter->device()->IsOpen());
    presenter->OnDeviceChange();
    backend->camera(0).Replug();
    presenter->OnDeviceChange();
    EXPECT_TRUE(presenter->device()->IsOpen());
    EXPECT_EQ(view->texts[View::kIdUsbVersion], "V2.0.15");
}

// A camera the window never had open is neither selected nor opened when it arrives, unlike the
// returning cameras in the tests above. The user has to pick it.
TEST_F(MainDialog, CameraArrivingWhileNoneIsOpenIsListedOnly) {
    Start(1, {}, {0});
    ASSERT_TRUE(view->rows.empty());
    backend->camera(0).Replug();
    presenter->OnDeviceChange();
    EXPECT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->selected, -1);
    EXPECT_FALSE(presenter->device()->IsOpen());
    EXPECT_TRUE(backend->camera(0).log().empty());
}

// The message clears the rows, the buttons and the path but leaves the device open. It is passed
// on to a progress window only while one is up.
TEST_F(MainDialog, DeviceLostClearsTheDisplayAndReachesAProgressWindow) {
    Start(1);
    view->path = "/tmp/x.img";
    EXPECT_TRUE(presenter->WindowProc(WM_UPGRADE_DEVICE_LOST, 0));
    EXPECT_EQ(Rows(), kCleared);
    ExpectEnabled(false);
    EXPECT_EQ(view->path, "");
    EXPECT_TRUE(view->sentToProgress.empty());   // no progress window to tell
    EXPECT_TRUE(presenter->device()->IsOpen());  // not closed here
    // A message the presenter does not know returns false, which leaves it to the caller.
    EXPECT_FALSE(presenter->WindowProc(WM_UPGRADE_DEVICE_LOST + 1, 0));

    // Selects the camera again, which brings back the versions and buttons the message cleared, so
    // that an upgrade can start.
    presenter->OnDeviceSelChange();
    Choose(WriteFile("firmware.img", BootImageBuilder::Synthetic(8192)));
    view->insideProgress = [&] {
        EXPECT_TRUE(presenter->WindowProc(WM_UPGRADE_DEVICE_LOST, 0));
        EXPECT_EQ(view->texts[View::kIdUsbVersion], "-");
    };
    presenter->OnCommand(View::kIdUpgrade);
    // One entry, although the message was handled twice by now: the first time there was no
    // progress window to receive it.
    EXPECT_EQ(view->sentToProgress,
              (std::vector<std::pair<uint32_t, uint32_t>>{{WM_UPGRADE_DEVICE_LOST, 0}}));
    // Once the progress window has gone, the message stays here.
    presenter->WindowProc(WM_UPGRADE_DEVICE_LOST, 0);
    EXPECT_EQ(view->sentToProgress.size(), 1u);
}

// The timer sends one reboot request, closes the device, removes itself and clears the display. An
// id other than its own does nothing.
TEST_F(MainDialog, Timer1RebootsClosesAndClearsOnce) {
    Start(1);
    backend->camera(0).ClearLog();
    view->SetTimer(View::kTimerReboot, 10);
    presenter->OnTimer(View::kTimerReboot + 1);  // not ours
    EXPECT_TRUE(backend->camera(0).log().empty());
    presenter->OnTimer(View::kTimerReboot);
    const auto reboots = Sets(0, kSelectorReboot);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].bytes, std::vector<uint8_t>{0});
    // The reboot is the whole traffic: nothing is read from the camera before or after it.
    EXPECT_EQ(backend->camera(0).log().size(), 1u);
    EXPECT_FALSE(presenter->device()->IsOpen());
    EXPECT_EQ(view->timers.count(View::kTimerReboot), 0u);  // a one-shot
    EXPECT_EQ(Rows(), kCleared);
    ExpectEnabled(false);
}

// Reboot and factory default each show an Ok/Cancel question first. Cancel sends nothing; Ok sends
// one request with a single zero byte. Without an open camera the question still comes, and Ok
// then sends nothing and shows no second box.
TEST_F(MainDialog, DeviceCommandsAskFirst) {
    struct Case {
        int command;
        int question;
        uint32_t selector;
        // The answer to the question: true for Ok, false for Cancel.
        bool ok;
        // Whether a camera is there at all; false starts the window with an empty backend.
        bool open;
        // How many requests with this selector the camera must have received.
        size_t sent;
    };
    const Case cases[] = {
        {kCommandReboot, 187, kSelectorReboot, true, true, 1},
        {kCommandReboot, 187, kSelectorReboot, false, true, 0},
        {kCommandFactoryDefault, 188, kSelectorFactoryDefault, true, true, 1},
        {kCommandFactoryDefault, 188, kSelectorFactoryDefault, false, true, 0},
        {kCommandReboot, 187, kSelectorReboot, true, false, 0},
        {kCommandFactoryDefault, 188, kSelectorFactoryDefault, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " ok " << c.ok << " open " << c.open);
        Start(c.open ? 1 : 0);
        view->answers = {c.ok};
        EXPECT_TRUE(presenter->OnCommand(c.command));
        ASSERT_EQ(view->messages.size(), 1u);  // the question, and no second box
        EXPECT_EQ(view->messages[0].stringId, c.question);
        EXPECT_EQ(view->messages[0].buttons, View::Buttons::OkCancel);
        // Without a camera the backend has no camera 0 whose log could be read.
        if (c.open) {
            const auto sent = Sets(0, c.selector);
            ASSERT_EQ(sent.size(), c.sent);
            if (c.sent == 1) {
                EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{0});
            }
        }
    }
}

TEST_F(MainDialog, OtherCommands) {
    Start(1);
    EXPECT_TRUE(presenter->OnCommand(kCommandNameSetting));
    EXPECT_EQ(view->nameDialogs, std::vector<CaptureVideo*>{presenter->device()});
    // Help and an unknown command return false: the presenter leaves them to the caller and shows
    // nothing for them, as the events below confirm.
    EXPECT_FALSE(presenter->OnCommand(kCommandHelp));
    EXPECT_FALSE(presenter->OnCommand(0));
    EXPECT_EQ(view->events, std::vector<std::string>{"name dialog"});
}

// Another program writing to the camera: Upgrade and the device commands say so and send
// nothing; once it lets go, the upgrade goes ahead.
TEST_F(MainDialog, BusyCameraIsRefusedWithItsReason) {
    Start(1);
    Choose(WriteFile("firmware.img", BootImageBuilder::Synthetic(8192)));
    CaptureVideo other(*backend);
    const DeviceIdentity camera = presenter->device()->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    // The lock belongs to this second connection and lasts until CloseDevice, which stands in for
    // another program in the middle of a write.
    ASSERT_EQ(other.LockWrites(), kStatusOk);
    const uint64_t before = backend->camera(0).requestCount();

    // One answer for each box to come: busy for the upgrade, then the reboot question, then busy
    // for the reboot.
    view->answers = {true, true, true};
    presenter->OnCommand(View::kIdUpgrade);
    presenter->OnCommand(kCommandReboot);
    std::vector<int> shown;
    for (const auto& m : view->messages) shown.push_back(m.stringId);
    // The order shows where the lock is tried: Upgrade reports the busy camera straight away,
    // while Reboot asks its question first and finds out after the Ok.
    EXPECT_EQ(shown, (std::vector<int>{kStringCameraBusy, 187, kStringCameraBusy}));
    EXPECT_EQ(view->messages[0].buttons, View::Buttons::Ok);
    EXPECT_TRUE(view->progressRuns.empty());
    EXPECT_EQ(backend->camera(0).requestCount(), before);

    other.CloseDevice();
    presenter->OnCommand(View::kIdUpgrade);
    EXPECT_EQ(view->progressRuns.size(), 1u);
    // Still the three boxes from before, so the upgrade after the release went through without
    // another one.
    EXPECT_EQ(view->messages.size(), 3u);
}

// A camera another program streams from is upgraded only when the user says Yes: No sends
// nothing and leaves its write lock free.
TEST_F(MainDialog, CameraInUseIsUpgradedOnlyAfterYes) {
    sim::SimCameraConfig config;
    config.inUse = true;
    Start(1, config);
    Choose(WriteFile("firmware.img", BootImageBuilder::Synthetic(8192)));
    const uint64_t before = backend->camera(0).requestCount();

    view->answers = {false};
    presenter->OnCommand(View::kIdUpgrade);
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_EQ(view->messages[0].stringId, kStringCameraInUse);
    EXPECT_EQ(view->messages[0].buttons, View::Buttons::YesNo);
    EXPECT_TRUE(view->progressRuns.empty());
    EXPECT_EQ(backend->camera(0).requestCount(), before);
    // Taking the lock from a second connection shows that the refused upgrade did not keep it.
    CaptureVideo other(*backend);
    const DeviceIdentity camera = presenter->device()->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    EXPECT_EQ(other.LockWrites(), kStatusOk);
    // Gives the lock back; otherwise the upgrade below would find the camera busy.
    other.CloseDevice();

    view->answers = {true};
    presenter->OnCommand(View::kIdUpgrade);
    // The question comes again on the second try, as the earlier No is not remembered.
    EXPECT_EQ(view->messages.size(), 2u);
    ASSERT_EQ(view->progressRuns.size(), 1u);
    EXPECT_GT(backend->camera(0).requestCount(), before);
}

// The new copy reads its language from the settings file, so the file must be written before the
// launch, and this window ends after it.
TEST_F(MainDialog, LanguageCommandsWriteThenStartANewCopyThenEnd) {
    struct Case {
        int command;
        const char* value;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // Chinese hides the window at once; both end after starting the new copy.
        {kCommandChinese, "Chinese", {"end", "launch", "end"}},
        {kCommandEnglish, "English", {"launch", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The path is the same for both cases, so the file written by the first would otherwise be
        // there for the second.
        fs::remove(paths.besideExecutable);
        Start(1);
        std::string configAtLaunch;
        // Reads the file at the moment of the launch. Reading it after the command could not tell
        // a write that came too late.
        view->onLaunch = [&] { configAtLaunch = ReadConfig(); };
        EXPECT_TRUE(presenter->OnCommand(c.command));
        EXPECT_EQ(view->events, c.order);
        EXPECT_EQ(configAtLaunch, std::string("[Settings]\nlanguage=") + c.value + "\n");
    }
    // The rest of the file is kept.
    std::ofstream(paths.besideExecutable, std::ios::binary)
        << "[Other]\nkey=1\n[Settings]\nlanguage=Chinese\n";
    // The file already names Chinese and has a section of its own in front. Just the language
    // value may change; the order and the other lines stay.
    Start(1);
    presenter->OnCommand(kCommandEnglish);
    EXPECT_EQ(ReadConfig(), "[Other]\nkey=1\n[Settings]\nlanguage=English\n");
}

TEST_F(MainDialog, LanguageThatCannotBeSavedStillRestarts) {
    // A file cannot be written over a folder, so saving fails. The command goes on to launch and
    // end all the same, and leaves the folder in place.
    fs::create_directories(paths.besideExecutable);  // a folder where the file should be
    Start(1);
    presenter->OnCommand(kCommandEnglish);
    EXPECT_EQ(view->events, (std::vector<std::string>{"launch", "end"}));
    EXPECT_TRUE(fs::is_directory(paths.besideExecutable));
}

// The box appears at the first listing and not again while the device stays. The device is left
// out of the camera list until it has come back from the bootloader.
TEST_F(MainDialog, ACameraInRecoveryIsWarnedOfOnceWhileItStays) {
    sim::SimSettings settings;
    settings.cameras = 2;
    // Camera 1 gets its own copy of the common settings, so camera 0 stays a normal one. Start
    // cannot do this, as it takes one configuration for all cameras.
    settings.only[1] = settings.camera;
    settings.only[1].recovery = true;
    // No time away, so the camera can be listed right after it leaves the bootloader without
    // moving the clock.
    settings.only[1].awayTime = std::chrono::milliseconds(0);
    clock = sim::SimClock::Manual();
    backend = std::make_unique<SimBackend>(settings, clock);
    view = std::make_unique<FakeMainDialogView>();
    view->answers = {true};  // the one box expected; a second would be unexpected
    presenter = std::make_unique<MainDialogPresenter>(*view, *backend, paths);
    ASSERT_TRUE(presenter->OnInitDialog());
    // Counts by message and button, so a box with the right text but another set of buttons is not
    // counted.
    auto recoveryBoxes = [this] {
        return std::count_if(view->messages.begin(), view->messages.end(), [](const auto& m) {
            return m.stringId == kStringCameraInRecovery && m.buttons == View::Buttons::Ok;
        });
    };
    EXPECT_EQ(recoveryBoxes(), 1);
    EXPECT_EQ(presenter->monikers().size(), 1u) << "a camera in recovery is no camera to list";
    presenter->OnDeviceChange();
    presenter->OnDeviceChange();
    EXPECT_EQ(recoveryBoxes(), 1) << "not repeated while the same device stays";

    // Brought back: it leaves the bootloader and joins the list; no box for that.
    std::vector<RecoveryDevice> list;
    ASSERT_GE(backend->recovery()->Enumerate(list), 0);
    std::unique_ptr<RecoveryChannel> channel;
    ASSERT_GE(backend->recovery()->Open(list.at(0), channel), 0);
    uint8_t word[4] = {1, 2, 3, 4};
    // A vendor request to the device that carries four bytes. The next one is the same with length
    // 0 and no data; after it the camera is out of the bootloader and the refill lists two
    // cameras.
    ASSERT_EQ(channel->Control({0x40, 0xA0, 0x0000, 0x4000, 4}, word, 1000), 4);
    channel->Control({0x40, 0xA0, 0x0000, 0x4000, 0}, nullptr, 1000);
    presenter->OnDeviceChange();
    EXPECT_EQ(presenter->monikers().size(), 2u);
    EXPECT_EQ(recoveryBoxes(), 1);
    // A box names the recover command in both languages.
    for (Language language : {Language::English, Language::Chinese}) {
        EXPECT_NE(
            std::string(LoadString(kStringCameraInRecovery, language)).find("camflash recover"),
            std::string::npos);
    }
}

// The counterpart to the test above: neither the start nor a refill shows the box when both
// cameras are normal.
TEST_F(MainDialog, NoRecoveryBoxWithoutACameraInRecovery) {
    Start(2);
    presenter->OnDeviceChange();
    for (const auto& m : view->messages) {
        EXPECT_NE(m.stringId, kStringCameraInRecovery);
    }
}

// The list has ten rows. More cameras than that are said once while they stay, and again only
// after they have been few enough in between; ten exactly are no reason for a box.
TEST_F(MainDialog, CamerasPastTheTenRowsAreSaidOnce) {
    auto pastTheList = [this] {
        return std::count_if(view->messages.begin(), view->messages.end(), [](const auto& m) {
            return m.stringId == kStringCamerasPastTheList && m.buttons == View::Buttons::Ok;
        });
    };
    // Ten cameras fill the list exactly, so the limit itself must not count as too many.
    Start(10);
    EXPECT_EQ(pastTheList(), 0);
    EXPECT_EQ(presenter->monikers().size(), 10u);

    clock = sim::SimClock::Manual();
    backend = std::make_unique<SimBackend>(12, sim::SimCameraConfig{}, clock);
    // Twelve cameras less this one leaves eleven, one more than the list has rows.
    backend->camera(11).Unplug();
    view = std::make_unique<FakeMainDialogView>();
    // The box comes up inside OnInitDialog, so its answer has to be queued on the new view first.
    // Start makes the view and calls OnInitDialog in one go, which is why it is not used here.
    view->answers = {true};
    presenter = std::make_unique<MainDialogPresenter>(*view, *backend, paths);
    ASSERT_TRUE(presenter->OnInitDialog());
    EXPECT_EQ(pastTheList(), 1);
    ASSERT_EQ(presenter->monikers().size(), 10u) << "every row keeps its entry";
    // sim:0 to sim:9 keep their rows; sim:10 is the one left out.
    EXPECT_EQ(presenter->monikers().back().node, "sim:9");
    EXPECT_EQ(view->selected, 0) << "the first camera is still opened";

    backend->camera(11).Replug();  // a twelfth: still too many, no second box
    presenter->OnDeviceChange();
    presenter->OnDeviceChange();
    EXPECT_EQ(pastTheList(), 1);

    // Takes the count from twelve to ten. The refill that sees ten is what lets the next excess be
    // reported again.
    backend->camera(10).Unplug();
    backend->camera(11).Unplug();
    presenter->OnDeviceChange();
    EXPECT_EQ(pastTheList(), 1);
    view->answers = {true};
    // Eleven again, and this time the box appears because a refill with ten lay in between.
    backend->camera(10).Replug();
    presenter->OnDeviceChange();
    EXPECT_EQ(pastTheList(), 2) << "too many again after a time with ten";
    for (Language language : {Language::English, Language::Chinese}) {
        // In both languages the box must point to the command that lists the cameras missing from
        // the window.
        EXPECT_NE(
            std::string(LoadString(kStringCamerasPastTheList, language)).find("camflash list"),
            std::string::npos);
    }
}

}  // namespace
}  // namespace camflash::test

namespace camflash::test {
namespace {

// A package for the simulated camera's model (1209:0001), a release after its 2.0.15.
PackOptions RoomPackage(const std::vector<uint8_t>& image) {
    // The baseline the package tests start from: it fits the simulated camera, is newer than what
    // it runs and is unsigned. Unchanged, it passes with no question when no keys are installed,
    // so a test changes just the field it is about.
    PackOptions o;
    o.image = image;
    o.imageName = "room.img";
    o.version = "2.0.16";
    o.models = {{0x1209, 0x0001}};
    // A fixed time, so that the package does not depend on when the test runs.
    o.unixTime = 1767225600;
    return o;
}

// A private key for tests made of one repeated byte, so the same fill gives the same key pair.
// Here 0x11 is the signer the tests trust and 0x22 one they do not.
Ed25519Key Secret(uint8_t fill) {
    Ed25519Key key{};
    key.fill(fill);
    return key;
}

// Adds packages and trusted keys to the main dialog's fixture. Build packs a cabinet, Trust or
// InstallKeyFile fills the keys folder, and Upgrade chooses a file and presses the button;
// AnythingSent then tells whether the camera was written to.
class PackageUpgrade : public MainDialog {
  public:  // the case tables' steps take the fixture
    std::vector<uint8_t> Build(const PackOptions& o) const {
        std::vector<uint8_t> cab;
        const PackageResult made = BuildPackage(o, cab);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a failure the caller gets whatever is in cab.
        EXPECT_TRUE(made.ok()) << made.reason;
        return cab;
    }
    // Installs the public key of `secret` as trusted key `name`.
    void Trust(const Ed25519Key& secret, const std::string& name = "room.ed25519") {
        Ed25519Key key{};
        // Only the public half goes into the keys folder; the private one is used for signing in
        // Build.
        ASSERT_EQ(Ed25519PublicKeyOf(secret, key), kCryptoOk);
        InstallKeyFile(name, std::vector<uint8_t>(key.begin(), key.end()));
    }
    // Takes any bytes, so a test can also install a file that is no key. The folder is created on
    // the first call and kept on later ones.
    void InstallKeyFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::create_directories(keys);
        // Permissions are set outright here and for the file below, so they do not depend on the
        // umask the tests run under. The file ends as 0644: written by its owner, read by
        // everyone.
        fs::permissions(keys, fs::perms::owner_all);
        std::ofstream(keys / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        fs::permissions(keys / name, fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
    }
    // Chooses `file` and presses "Upgrade" with the camera's log cleared.
    void Upgrade(const std::string& file) {
        Choose(file);
        // Drops what opening the camera left in the log, so that AnythingSent answers for this
        // upgrade alone.
        backend->camera(0).ClearLog();
        EXPECT_TRUE(presenter->OnCommand(View::kIdUpgrade));
    }
    // Whether anything was written to the camera since the log was cleared.
    bool AnythingSent() const {
        // Only SET requests count. Reading from the camera is allowed even when the upgrade is
        // refused.
        for (const auto& r : backend->camera(0).log()) {
            if (r.direction == kSet) return true;
        }
        return false;
    }

    // The payload of the packages, and what the camera's EEPROM is compared with after a good
    // upgrade.
    const std::vector<uint8_t> image = BootImageBuilder::Synthetic(8192);
};

// Each refusal: one box, with the reason, before the progress window; nothing reaches the
// camera and its write lock is left free.
TEST_F(PackageUpgrade, RefusalsShowTheReasonAndSendNothing) {
    struct Case {
        const char* what;
        // Changes the simulated camera before the start; null keeps the default one.
        std::function<void(sim::SimCameraConfig&)> camera;
        // Fills the keys folder; null leaves it missing, so no key is installed.
        std::function<void(PackageUpgrade&)> keysHere;
        // Makes the bytes of the chosen file. It runs after the keys and the camera are in place.
        std::function<std::vector<uint8_t>(PackageUpgrade&)> file;
        int message;
        std::vector<std::string> saying;  // parts of the box's text
    };
    // Returns a step that packs the baseline with one change. The packing waits until the step is
    // called with the fixture, and change is captured by value so that it is still there by then.
    const auto package = [](std::function<void(PackOptions&)> change) {
        return [change](PackageUpgrade& t) {
            PackOptions o = RoomPackage(t.image);
            if (change) change(o);
            return t.Build(o);
        };
    };
    const auto trustRoomKey = [](PackageUpgrade& t) { t.Trust(Secret(0x11)); };
    // The keys folder as the boxes must spell it, so that the user can see where the trusted keys
    // are looked for.
    const std::string folderNamed = (folder / "keys").string();
    const Case cases[] = {
        {"another model",
         nullptr,
         nullptr,
         package([](PackOptions& o) {
             // Neither entry fits the camera, 1209:0001. The second shares its vendor id, so
             // matching by vendor alone would wrongly accept the package.
             o.models = {{0x046d, 0x0825}, {0x1209, 0x0002}};
         }),
         kStringPackageOtherModel,
         {"This firmware package is for another camera model (this camera is 1209:0001); "
          "nothing was written to the camera."}},
        {"a camera whose USB ids are unknown",
         [](auto& c) { c.vendorId = c.productId = 0; },
         nullptr,
         package(nullptr),
         kStringPackageUnknownModel,
         {"cannot be matched"}},
        {"requirement not met",
         nullptr,
         nullptr,
         package([](PackOptions& o) { o.requiresVersion = "3.0.0"; }),
         kStringPackageUnmetRequirement,
         {"3.0.0 or later", "the camera runs 2.0.15"}},
        {"payload changed after packing",
         nullptr,
         nullptr,
         [](PackageUpgrade& t) {
             // Starts from a good package, flips one bit in its payload and wraps the files in a
             // new cabinet. The cabinet itself is sound, but the SHA-256 noted for room.img no
             // longer fits.
             const std::vector<uint8_t> cab = t.Build(RoomPackage(t.image));
             std::vector<CabinetFile> files;
             EXPECT_TRUE(ReadCabinet(cab.data(), cab.size(), {}, files).ok());
             for (CabinetFile& f : files) {
                 if (f.name == "room.img") f.bytes[100] ^= 1;
             }
             return WriteCabinet(files, 0);
         },
         kStringPackageRefused,
         {"cannot be used", "SHA-256 of room.img"}},
        {"a broken cabinet",
         nullptr,
         nullptr,
         [](PackageUpgrade&) {
             std::vector<uint8_t> bytes(600, 0);
             // The four letters a cabinet file starts with, followed by zeros. The file is taken
             // for a package by them and then cannot be read as one.
             bytes[0] = 'M', bytes[1] = 'S', bytes[2] = 'C', bytes[3] = 'F';
             return bytes;
         },
         kStringPackageRefused,
         {"cannot be used"}},
        {"unsigned while keys are installed",
         nullptr,
         trustRoomKey,
         package(nullptr),
         kStringPackageNotTrusted,
         {"not signed by a key this computer trusts", folderNamed}},
        {"signed by a key not trusted here",
         nullptr,
         trustRoomKey,
         package([](PackOptions& o) { o.secret = Secret(0x22); }),
         kStringPackageNotTrusted,
         {folderNamed}},
        {"a raw image while keys are installed",
         nullptr,
         trustRoomKey,
         [](PackageUpgrade& t) { return t.image; },
         kStringSignedPackagesOnly,
         {"accepts only firmware packages signed by a key in " + folderNamed}},
        {"a key file that is no key",
         nullptr,
         [](PackageUpgrade& t) {
             // Five bytes, where an Ed25519 public key has 32. The keys are refused as a whole and
             // the box names the file, instead of going on as if no key were installed.
             t.InstallKeyFile("short.ed25519", {1, 2, 3, 4, 5});
         },
         [](PackageUpgrade& t) { return t.image; },
         kStringTrustedKeysUnusable,
         {"cannot be used", "short.ed25519"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The keys folder outlives Start, so the keys of the case before have to be removed here.
        fs::remove_all(keys);
        if (c.keysHere) c.keysHere(*this);
        sim::SimCameraConfig config;
        if (c.camera) c.camera(config);
        Start(1, config);
        view->answers = {true};
        // The name is the same in each case, also for the raw images, because the contents decide
        // how a file is treated.
        Upgrade(WriteFile("update.cab", c.file(*this)));
        ASSERT_EQ(view->messages.size(), 1u);
        EXPECT_EQ(view->messages[0].stringId, c.message);
        EXPECT_EQ(view->messages[0].buttons, View::Buttons::Ok);
        for (const std::string& part : c.saying) {
            EXPECT_NE(view->messages[0].text.find(part), std::string::npos)
                << "\"" << part << "\" not in: " << view->messages[0].text;
        }
        EXPECT_TRUE(view->progressRuns.empty());
        EXPECT_FALSE(AnythingSent());
        EXPECT_FALSE(presenter->upgradeRunning());
        // A second connection that can take the write lock shows that the refused upgrade is not
        // holding it.
        CaptureVideo other(*backend);
        const DeviceIdentity camera = presenter->device()->moniker();
        ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
        EXPECT_EQ(other.LockWrites(), kStatusOk);
    }
}

// A good package is written as a raw image is, with the payload as the bytes; the history line
// names the package. It is a package by its first bytes, whatever its name.
TEST_F(PackageUpgrade, GoodPackageRunsTheUpgradeWithItsPayload) {
    struct Case {
        const char* what;
        bool keysInstalled;
        bool signedPackage;
        // The second case gives a package the name of a raw image, and it must still be recognised
        // as a package.
        const char* fileName;
        // The name of the trusted key file, or empty when no installed key vouches for the
        // package. A signed package with no keys to check it against is accepted but recorded
        // without a signer.
        const char* signedBy;
    };
    const Case cases[] = {
        {"signed, its key trusted", true, true, "update.cab", "room.ed25519"},
        {"unsigned, no keys here", false, false, "update.img", ""},
        {"signed, no keys to judge it with", false, true, "update.cab", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(keys);
        if (c.keysInstalled) Trust(Secret(0x11));
        Start(1);
        PackOptions o = RoomPackage(image);
        if (c.signedPackage) o.secret = Secret(0x11);
        const std::string file = WriteFile(c.fileName, Build(o));
        Upgrade(file);
        EXPECT_TRUE(view->messages.empty());
        ASSERT_EQ(view->progressRuns.size(), 1u);
        const View::UpgradeRequest& run = view->progressRuns[0];
        EXPECT_EQ(run.mode, kUpgradeModeEeprom);
        EXPECT_EQ(run.filePath, file);
        // For a package the request carries the payload in memory, since the file at filePath is
        // the cabinet and not the bytes to write.
        ASSERT_NE(run.image, nullptr);
        EXPECT_EQ(*run.image, image);
        EXPECT_EQ(run.imageName, "room.img");
        ASSERT_TRUE(run.record.has_value());
        // The record keeps the file's name alone, while filePath above holds the full path.
        EXPECT_EQ(run.record->package, c.fileName);
        EXPECT_EQ(run.record->release, "2.0.16");
        // Carries the vendor and product id of the package's one model, 1209:0001.
        EXPECT_EQ(run.record->manifestId, "camflash.usb-1209-0001.firmware");
        EXPECT_EQ(run.record->signedBy, c.signedBy);
        const auto eeprom = backend->camera(0).eeprom();
        ASSERT_GE(eeprom.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
        EXPECT_FALSE(presenter->upgradeRunning());
    }
}

// The release the camera runs already, or an older one: a question first. No sends nothing;
// Yes writes it.
TEST_F(PackageUpgrade, SameOrOlderReleaseIsWrittenOnlyAfterYes) {
    struct Case {
        const char* version;
        int question;
        const char* saying;
    };
    const Case cases[] = {
        {"2.0.15", kStringPackageCurrent,
         "The camera already runs version 2.0.15 of this firmware package. Write it again?"},
        {"2.0.9.1", kStringPackageOlder,
         "The camera runs USB version 2.0.15, newer than this firmware package's version 2.0.9.1. "
         "Write the older version?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Start(1);
        PackOptions o = RoomPackage(image);
        o.version = c.version;
        const std::string file = WriteFile("update.cab", Build(o));
        view->answers = {false};
        Upgrade(file);
        ASSERT_EQ(view->messages.size(), 1u);
        EXPECT_EQ(view->messages[0].stringId, c.question);
        EXPECT_EQ(view->messages[0].buttons, View::Buttons::YesNo);
        EXPECT_EQ(view->messages[0].text, c.saying);
        EXPECT_TRUE(view->progressRuns.empty());
        // Nothing has been written since Upgrade cleared the log, so what the check after the Yes
        // finds was sent by the second try.
        EXPECT_FALSE(AnythingSent());

        view->answers = {true};
        // The path is still the chosen file after the No, so the button works again without
        // choosing anew.
        EXPECT_TRUE(presenter->OnCommand(View::kIdUpgrade));
        EXPECT_EQ(view->messages.size(), 2u);
        ASSERT_EQ(view->progressRuns.size(), 1u);
        ASSERT_NE(view->progressRuns[0].image, nullptr);
        EXPECT_EQ(*view->progressRuns[0].image, image);
        EXPECT_TRUE(AnythingSent());
    }
}

// The boxes speak the interface language; the core's reasons follow as they are.
TEST_F(PackageUpgrade, RefusalSpeaksTheInterfaceLanguage) {
    SetInterfaceLanguage(Language::Chinese);
    Start(1);
    PackOptions o = RoomPackage(image);
    // A model that is not the simulated camera's, so the refusal comes from the model check, as in
    // the first case of the refusals table.
    o.models = {{0x046d, 0x0825}};
    view->answers = {true};
    Upgrade(WriteFile("update.cab", Build(o)));
    ASSERT_EQ(view->messages.size(), 1u);
    // Compares the whole text, including the camera's ids put into it, so an English remainder or
    // an unfilled place would fail.
    EXPECT_EQ(view->messages[0].text,
              "该固件包适用于其他型号的相机（此相机为 1209:0001），未向相机写入任何内容。");
    SetInterfaceLanguage(Language::English);
}

}  // namespace
}  // namespace camflash::test
