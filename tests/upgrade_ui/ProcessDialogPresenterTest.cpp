// The progress window's presenter with a recording view, on the simulated camera: what the
// window shows for each way a run ends, and what it tells the worker. The state machine itself
// is ProgressModelTest's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PortableTest.h"
#include "PrivateStateFolder.h"
#include "crypto/Digest.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "history/History.h"
#include "json/JsonValue.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/ui/ProcessDialogPresenter.h"
#include "upgrade/ui/ProcessDialogView.h"
#include "upgrade/ui/WindowSink.h"

namespace camflash::test {
namespace {

using namespace std::chrono_literals;
using P = ProcessDialogPresenter;

constexpr auto kDeadlockGuard = 20s;

class RecordingView : public ProcessDialogView {
  public:
    void SetText(int controlId, int stringId) override {
        texts[controlId] = stringId;
        ++textCalls[controlId];
    }
    void SetBarPosition(int position) override { bar = position; }
    void EnableClose(bool enabled) override { closeEnabled = enabled; }
    void StartTimer(int timerId, int periodMs) override {
        timers[timerId] = periodMs;
        ++timerStarts;
    }
    void StopTimer(int timerId) override {
        timers.erase(timerId);
        ++timerStops;
    }
    void EndWindow(int result) override { ended = result; }

    int text(int controlId) const {
        const auto it = texts.find(controlId);
        return it == texts.end() ? 0 : it->second;
    }
    bool timerRunning() const { return timers.count(kProgressTimerId) != 0; }

    std::map<int, int> texts;
    std::map<int, int> textCalls;
    std::map<int, int> timers;  // running timer id -> period
    int timerStarts = 0;
    int timerStops = 0;
    int bar = -1;
    bool closeEnabled = true;
    std::optional<int> ended;
};

// Hands every report to the presenter on the worker's thread, one at a time; the test takes the
// same lock for what it does to the presenter while a worker runs.
class DirectSink : public WindowSink {
  public:
    void Send(uint32_t message, uint32_t wParam) override {
        std::lock_guard lock(mutex);
        if (message == WM_UPGRADE_PROGRESS) progress.push_back(wParam);
        if (message == WM_UPGRADE_STATUS) lastStatus = wParam;
        if (presenter != nullptr) presenter->WindowProc(message, wParam);
    }
    void Cancel() override {
        std::lock_guard lock(mutex);
        ++cancels;
    }
    std::mutex mutex;
    P* presenter = nullptr;
    int cancels = 0;
    std::vector<uint32_t> progress;  // positions of WM_UPGRADE_PROGRESS
    uint32_t lastStatus = 0;         // wParam of the last WM_UPGRADE_STATUS
};

class ProcessDialogPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("camflash-presenter-" +
                  std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        std::filesystem::create_directories(folder);
        const auto image = BootImageBuilder::Synthetic(4096);
        imagePath = (folder / "firmware.img").string();
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override {
        Detach();
        presenter.reset();
        std::filesystem::remove_all(folder);
    }

    // This sink hands reports over on the worker's thread, where a window's own sink would hand
    // them to the window's thread: a window that goes while a worker still reports is first let go
    // of by the sink, so that the worker never runs the window's code beside the test.
    void Detach() {
        std::lock_guard lock(sink->mutex);
        sink->presenter = nullptr;
    }

    void Camera(const sim::SimCameraConfig& config = {}) {
        Detach();
        presenter.reset();  // the camera outlives the window that writes to it
        backend = std::make_unique<SimBackend>(1, config, sim::SimClock::Manual());
        device = std::make_unique<CaptureVideo>(*backend);
        std::vector<DeviceEntry> entries;
        ASSERT_GE(backend->Enumerate(entries), 0);
        ASSERT_GE(device->OpenDevice(&entries.at(0).id), 0);
    }
    // Opens the window; with a camera and a path, a worker starts. With a record, the write
    // leaves a history line.
    void Open(int32_t mode, const std::string& path = std::string(),
              std::optional<HistoryEntry> record = std::nullopt) {
        presenter = std::make_unique<P>(view);
        presenter->record = std::move(record);
        presenter->UpgradeMode = mode;
        presenter->filePath = path;
        presenter->image = givenImage;
        presenter->imageName = givenName;
        presenter->device = device.get();
        presenter->timerPeriodMs = 250;
        presenter->job()->sleep = pause;
        presenter->job()->infoStream = nullptr;
        sink->presenter = presenter.get();
        presenter->OnInitDialog(sink);
    }
    // Waits for the worker and returns whether it ended.
    bool WorkerEnds() {
        auto worker = presenter->worker();
        return worker != nullptr && worker->WaitFor(kDeadlockGuard);
    }
    void Tick() { presenter->OnTimer(kProgressTimerId); }

    std::filesystem::path folder;
    std::string imagePath;
    // The bytes the window is handed instead of reading the file, and their name.
    ImageBytes givenImage;
    std::string givenName;
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<CaptureVideo> device;
    RecordingView view;
    std::shared_ptr<DirectSink> sink = std::make_shared<DirectSink>();
    std::unique_ptr<P> presenter;
    SleepFunction pause = [](uint32_t) {};  // the worker's pauses
};

TEST_F(ProcessDialogPresenterTest, OpensWithItsTextsAndTimerAndNoWorkerWithoutAFile) {
    Open(kUpgradeModeEeprom);
    EXPECT_EQ(view.text(P::kIdCaption), kStringUpgradeCaption);
    EXPECT_EQ(view.text(P::kIdClose), kStringClose);
    EXPECT_EQ(view.text(P::kIdStatusLine), kStringUploading);
    EXPECT_EQ(view.bar, 0);
    EXPECT_FALSE(view.closeEnabled);
    EXPECT_EQ(view.timers, (std::map<int, int>{{kProgressTimerId, 250}}));
    EXPECT_EQ(presenter->worker(), nullptr);
    // A second open changes nothing.
    presenter->OnInitDialog(sink);
    EXPECT_EQ(view.timerStarts, 1);
    EXPECT_EQ(view.textCalls[P::kIdCaption], 1);
}

TEST_F(ProcessDialogPresenterTest, QuietTicksMoveTheBarInModeTwoOnly) {
    Open(kUpgradeModeEeprom);
    for (int i = 0; i < 30; ++i) Tick();
    presenter->OnTimer(kProgressTimerId + 1);  // not the progress timer
    EXPECT_EQ(view.bar, 30);
    EXPECT_EQ(view.text(P::kIdStatusLine), kStringUploading);
    EXPECT_EQ(view.textCalls[P::kIdStatusLine], 1);  // an unchanged text is not set again
    EXPECT_TRUE(view.timerRunning());

    Open(kUpgradeModePacket);
    presenter->WindowProc(WM_UPGRADE_PROGRESS, 40);
    Tick();
    Tick();
    EXPECT_EQ(view.bar, 40);
}

// Each way a run with a worker ends, as the window shows it after the worker's last report and
// one tick of timer 4.
TEST_F(ProcessDialogPresenterTest, ShowsHowTheRunEnded) {
    struct Case {
        const char* what;
        int32_t mode;
        std::function<void(sim::SimCameraConfig&)> camera;
        bool missingFile;
        int statusString;
        int bar;
        bool timerRuns;
        int32_t stopRequested;
    };
    const auto refuse = [](uint32_t selector) {
        return [selector](sim::SimCameraConfig& c) {
            sim::SimFault fault;
            fault.node = 2;
            fault.selector = selector;
            c.faults.push_back(fault);
        };
    };
    const Case cases[] = {
        {"EEPROM write succeeds", kUpgradeModeEeprom, nullptr, false, kStringUpgradeSucceeded, 100,
         false, 0},
        {"EEPROM write fails", kUpgradeModeEeprom, [](auto& c) { c.completion = 0; }, false,
         kStringUpgradeFailed, 1, false, 0},
        {"packet upload succeeds", kUpgradeModePacket, nullptr, false, kStringUpgradeSucceeded, 100,
         false, 0},
        // The upload itself fills the bar to 80; only success takes it to 100.
        {"camera reports failure", kUpgradeModePacket,
         [](auto& c) {
             c.pollSequence = {3, 2};
         },
         false, kStringUpgradeFailed, 80, false, 0},
        {"packet refused", kUpgradeModePacket, refuse(9), false, kStringSendFailed, 0, true, 1},
        {"block refused", kUpgradeModeBlock, refuse(8), false, kStringSendFailed, 0, true, 1},
        {"file cannot be opened", kUpgradeModePacket, nullptr, true, kStringOpenFailed, 0, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimCameraConfig config;
        if (c.camera) c.camera(config);
        Camera(config);
        view = RecordingView();
        Open(c.mode, c.missingFile ? (folder / "missing.img").string() : imagePath);
        ASSERT_TRUE(WorkerEnds());
        Tick();
        EXPECT_EQ(view.text(P::kIdStatusLine), c.statusString);
        EXPECT_EQ(view.bar, c.bar);
        EXPECT_TRUE(view.closeEnabled);
        EXPECT_EQ(view.timerRunning(), c.timerRuns);
        EXPECT_EQ(view.timerStops, c.timerRuns ? 0 : 1);
        EXPECT_EQ(presenter->stopRequested(), c.stopRequested);
        EXPECT_FALSE(view.ended.has_value());  // the person closes the window, not the run
    }
}

// The worker reports bytes; the window's bar follows them in the packet and block uploads only,
// with one message per change of position.
TEST_F(ProcessDialogPresenterTest, TheBarFollowsTheBytesInPacketAndBlockUploads) {
    const auto image = BootImageBuilder::Synthetic(59 * 300 + 12);  // 301 data packets
    std::ofstream(imagePath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    for (const int32_t mode : {kUpgradeModePacket, kUpgradeModeBlock, kUpgradeModeEeprom}) {
        SCOPED_TRACE(mode);
        Camera();
        sink->progress.clear();
        Open(mode, imagePath);
        ASSERT_TRUE(WorkerEnds());
        const std::vector<uint32_t> progress = sink->progress;
        if (mode == kUpgradeModeEeprom) {
            EXPECT_TRUE(progress.empty());  // its bar creeps with the timer
            continue;
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_LE(progress.size(), 80u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
        EXPECT_EQ(progress.back(), 80u);
        EXPECT_EQ(view.bar, 80);
    }
}

TEST_F(ProcessDialogPresenterTest, DeviceLostStopsAPollThatWouldGoOnForEver) {
    sim::SimCameraConfig config;
    config.pollSequence = {4};  // "upgrading the microcontroller", for as long as it is asked
    Camera(config);
    pause = [](uint32_t) { std::this_thread::sleep_for(1ms); };
    Open(kUpgradeModePacket, imagePath);
    auto worker = presenter->worker();
    ASSERT_TRUE(worker);
    // Until the camera says it upgrades its microcontroller.
    const auto deadline = std::chrono::steady_clock::now() + kDeadlockGuard;
    for (bool polling = false; !polling && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(sink->mutex);
        polling = presenter->upgradeStatus() == static_cast<int32_t>(kUpgradeStatusMcu);
    }
    EXPECT_TRUE(worker->running());
    {
        std::lock_guard lock(sink->mutex);
        Tick();
        EXPECT_EQ(view.text(P::kIdStatusLine), kStringUpgradingMcu);
        EXPECT_FALSE(view.closeEnabled);
        // The main window forwards the camera's leaving (1132).
        presenter->WindowProc(WM_UPGRADE_DEVICE_LOST, 0);
        EXPECT_EQ(view.text(P::kIdStatusLine), kStringDeviceLost);
        EXPECT_TRUE(view.closeEnabled);
        EXPECT_EQ(presenter->stopRequested(), 1);
    }
    EXPECT_TRUE(worker->WaitFor(kDeadlockGuard));
}

// Refused credentials end what the window shows, not the poll: later codes are still kept.
TEST_F(ProcessDialogPresenterTest, CodesAfterRefusedCredentialsAreKeptButNotShown) {
    sim::SimCameraConfig config;
    config.pollSequence = {10, 4};
    Camera(config);
    // The worker's pause after the refused credentials lasts until the window has had a tick,
    // so that the tick sees code 10 however busy the machine is.
    // The worker may outlive the test: it holds only what it shares.
    auto ticked = std::make_shared<std::atomic<bool>>(false);
    pause = [shared = sink, ticked](uint32_t) {
        const auto until = std::chrono::steady_clock::now() + kDeadlockGuard;
        for (;;) {
            std::this_thread::sleep_for(1ms);
            std::lock_guard lock(shared->mutex);
            if (*ticked || shared->lastStatus != 10 || std::chrono::steady_clock::now() > until)
                return;
        }
    };
    Open(kUpgradeModePacket, imagePath);
    ASSERT_TRUE(presenter->worker());
    const auto deadline = std::chrono::steady_clock::now() + kDeadlockGuard;
    for (bool credentials = false; !credentials && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(sink->mutex);
        credentials = presenter->upgradeStatus() == 10;
        if (credentials) {
            Tick();
            *ticked = true;
        }
    }
    EXPECT_TRUE(*ticked) << "the camera's refusal of the credentials never reached the window";
    for (bool later = false; !later && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(sink->mutex);
        later = presenter->upgradeStatus() == static_cast<int32_t>(kUpgradeStatusMcu);
    }
    {
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(presenter->upgradeStatus(), static_cast<int32_t>(kUpgradeStatusMcu));
        Tick();
        EXPECT_EQ(view.text(P::kIdStatusLine), kStringBadCredentials);
        EXPECT_FALSE(view.timerRunning());
        EXPECT_TRUE(view.closeEnabled);
    }
    Detach();
    presenter->OnDestroy();  // stops the poll
}

// The history of the test's own for its lifetime: the user's state folder points into `folder`.
class StateHome {
  public:
    explicit StateHome(const std::filesystem::path& folder) {
        Keep(kVariable, old_);
        SetEnv(kVariable, folder.string().c_str());
    }
    ~StateHome() {
        if (old_) {
            SetEnv(kVariable, old_->c_str());
        } else {
            UnsetEnv(kVariable);
        }
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

  private:
#ifdef _WIN32
    static constexpr const char* kVariable = "LOCALAPPDATA";
#else
    static constexpr const char* kVariable = "XDG_STATE_HOME";
#endif
    static void Keep(const char* name, std::optional<std::string>& out) {
        if (const char* value = std::getenv(name)) out = value;
    }
    std::optional<std::string> old_;
};

std::vector<std::string> HistoryLines() {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(History::ForUser().ReadLines(lines, &error)) << error;
    return lines;
}

std::string Text(const JsonValue& line, const std::string& key) {
    const JsonValue* value = line.Find(key);
    return value != nullptr && value->isString() ? value->string() : "(missing)";
}

// The line the desktop program appends for a write it started: once, when the run has ended,
// with the camera the window was given and the image, protocol and outcome of the run.
TEST_F(ProcessDialogPresenterTest, AWriteLeavesOneHistoryLine) {
    const StateHome home(folder / "state");
    struct Case {
        const char* what;
        int32_t mode;
        std::function<void(sim::SimCameraConfig&)> camera;
        const char* protocol;
        const char* result;
        int64_t status;
    };
    const Case cases[] = {
        {"EEPROM write succeeds", kUpgradeModeEeprom, nullptr, "eeprom", "success", 1},
        {"EEPROM write fails", kUpgradeModeEeprom, [](auto& c) { c.completion = 0; }, "eeprom",
         "failure", 2},
        {"camera refuses the packet upload", kUpgradeModePacket,
         [](auto& c) {
             c.pollSequence = {3, 2};
         },
         "packet", "failure", 2},
    };
    std::vector<uint8_t> image(4096);
    {
        std::ifstream in(imagePath, std::ios::binary);
        in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    size_t expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimCameraConfig config;
        if (c.camera) c.camera(config);
        Camera(config);
        view = RecordingView();
        HistoryEntry record;
        record.id = "sim-port-0";
        record.node = "sim:0";
        record.name = "Conference Camera";
        record.serial = "SN42";
        record.before = CameraVersions{"-", "-", "-", "2.0.15"};
        Open(c.mode, imagePath, record);
        ASSERT_TRUE(WorkerEnds());
        EXPECT_EQ(HistoryLines().size(), expectedLines);  // not before the window sees the end
        Tick();
        Tick();
        presenter->OnDestroy();
        const std::vector<std::string> lines = HistoryLines();
        ASSERT_EQ(lines.size(), ++expectedLines);  // once
        JsonValue line;
        ASSERT_TRUE(JsonValue::Parse(lines.back(), line));
        EXPECT_EQ(Text(line, "program"), "CamFlashAgent");
        EXPECT_EQ(Text(line, "programVersion"), PROJECT_VERSION);
        EXPECT_EQ(Text(line, "id"), "sim-port-0");
        EXPECT_EQ(Text(line, "node"), "sim:0");
        EXPECT_EQ(Text(line, "name"), "Conference Camera");
        EXPECT_EQ(Text(line, "serial"), "SN42");
        ASSERT_NE(line.Find("before"), nullptr);
        EXPECT_EQ(Text(*line.Find("before"), "usb"), "2.0.15");
        EXPECT_FALSE(line.Has("after"));  // the desktop program does not wait for the camera
        EXPECT_EQ(Text(line, "file"), "firmware.img");
        ASSERT_NE(line.Find("size"), nullptr);
        EXPECT_EQ(line.Find("size")->number(), 4096);
        EXPECT_EQ(Text(line, "sha256"), Sha256::Of(image.data(), image.size()));
        EXPECT_EQ(Text(line, "protocol"), c.protocol);
        EXPECT_FALSE(line.Has("package"));  // a raw image
        EXPECT_EQ(Text(line, "result"), c.result);
        ASSERT_NE(line.Find("status"), nullptr);
        EXPECT_EQ(line.Find("status")->number(), c.status);
        EXPECT_TRUE(line.Has("seconds"));
        EXPECT_TRUE(line.Has("time"));
        EXPECT_TRUE(line.Has("host"));
    }
    // No write, no line: a window without a file starts none.
    Open(kUpgradeModeEeprom, std::string(), HistoryEntry());
    presenter->OnDestroy();
    EXPECT_EQ(HistoryLines().size(), expectedLines);
}

// Bytes handed to the window (a package's payload) are what the camera gets and what the line
// names, not the file at the path; the line carries the package the creator named.
TEST_F(ProcessDialogPresenterTest, GivenBytesAreWrittenAndNamedInTheLine) {
    const StateHome home(folder / "state");
    const std::vector<uint8_t> payload = BootImageBuilder::Synthetic(6144, 1, 9);
    givenImage = std::make_shared<const std::vector<uint8_t>>(payload);
    givenName = "room.img";
    Camera();
    HistoryEntry record;
    record.id = "sim-port-0";
    record.package = "update.cab";
    record.release = "2.0.16";
    record.manifestId = "camflash.usb-1209-0001.firmware";
    record.signedBy = "room.ed25519";
    Open(kUpgradeModeEeprom, (folder / "update.cab").string(), record);  // no such file
    ASSERT_TRUE(WorkerEnds());
    Tick();
    Tick();
    presenter->OnDestroy();
    const auto eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), eeprom.begin()));
    const std::vector<std::string> lines = HistoryLines();
    ASSERT_EQ(lines.size(), 1u);
    JsonValue line;
    ASSERT_TRUE(JsonValue::Parse(lines.back(), line));
    EXPECT_EQ(Text(line, "file"), "room.img");
    ASSERT_NE(line.Find("size"), nullptr);
    EXPECT_EQ(line.Find("size")->number(), 6144);
    EXPECT_EQ(Text(line, "sha256"), Sha256::Of(payload.data(), payload.size()));
    EXPECT_EQ(Text(line, "package"), "update.cab");
    EXPECT_EQ(Text(line, "release"), "2.0.16");
    EXPECT_EQ(Text(line, "manifestId"), "camflash.usb-1209-0001.firmware");
    EXPECT_EQ(Text(line, "signedBy"), "room.ed25519");
    EXPECT_EQ(Text(line, "result"), "success");
}

// A history that cannot be written is said on stderr; the window shows the run as without it.
TEST_F(ProcessDialogPresenterTest, AnUnwritableHistoryLeavesTheWindowAlone) {
    const std::filesystem::path state = folder / "state";
    std::filesystem::create_directories(state);
    std::ofstream(state / "CamFlashAgent") << "a file where the folder belongs";
    const StateHome home(state);
    Camera();
    Open(kUpgradeModeEeprom, imagePath, HistoryEntry());
    ASSERT_TRUE(WorkerEnds());
    ::testing::internal::CaptureStderr();
    Tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("CamFlashAgent: history: ", 0), 0u) << said;
    EXPECT_EQ(view.text(P::kIdStatusLine), kStringUpgradeSucceeded);
    EXPECT_EQ(view.bar, 100);
    EXPECT_TRUE(view.closeEnabled);
    EXPECT_FALSE(view.timerRunning());
    EXPECT_FALSE(view.ended.has_value());
    presenter->OnClose();
    EXPECT_EQ(view.ended, P::kResultCancel);
}

TEST_F(ProcessDialogPresenterTest, OnlyCloseAndEnterEndARunningWindow) {
    Open(kUpgradeModeEeprom);
    presenter->OnCancel();  // a close request while Close is disabled
    EXPECT_FALSE(view.ended.has_value());
    presenter->OnOk();  // Enter ends the run at any time
    EXPECT_EQ(view.ended, P::kResultOk);

    view.ended.reset();
    presenter->WindowProc(WM_UPGRADE_OPEN_FAILED, 0);
    presenter->OnCancel();
    EXPECT_EQ(view.ended, P::kResultCancel);
    view.ended.reset();
    presenter->OnClose();
    EXPECT_EQ(view.ended, P::kResultCancel);
}

TEST_F(ProcessDialogPresenterTest, TheWindowGoingAsksTheWorkerToStopAndLetsTheSinkGo) {
    Open(kUpgradeModePacket);
    const auto job = presenter->job();
    EXPECT_TRUE(job->IsAttached());
    EXPECT_EQ(presenter->stopRequested(), 0);
    presenter->OnDestroy();
    EXPECT_EQ(job->stopRequested.load(), 1);
    EXPECT_FALSE(job->IsAttached());
    EXPECT_EQ(sink->cancels, 1);
    // Late reports change nothing, and the destructor does not cancel twice.
    presenter->WindowProc(WM_UPGRADE_SEND_FAILED, 0);
    EXPECT_FALSE(view.closeEnabled);
    sink->presenter = nullptr;
    presenter.reset();
    EXPECT_EQ(sink->cancels, 1);
}

}  // namespace
}  // namespace camflash::test
