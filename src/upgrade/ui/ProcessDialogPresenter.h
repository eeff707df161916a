#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "history/HistoryEntry.h"
#include "upgrade/ImageFile.h"
#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash {

class CaptureVideo;
class ProcessDialogView;
class UpgradeJob;
class UpgradeRun;
class UpgradeRunner;
class WindowSink;

// The progress window without a toolkit: starts one write (an UpgradeRun) when the window
// opens, turns the run's events into the window's messages, renders the progress state machine
// (ProgressModel) from them and the ticks of timer 4, and asks the worker to stop when the window
// goes.
class ProcessDialogPresenter {
  public:
    static constexpr int kIdCaption = 0;  // the window's title
    static constexpr int kIdProgress = 1014;
    static constexpr int kIdClose = 1015;
    static constexpr int kIdStatusLine = -1;
    static constexpr int kResultOk = 1;      // IDOK: Enter, at any time
    static constexpr int kResultCancel = 2;  // IDCANCEL: Close

    explicit ProcessDialogPresenter(ProcessDialogView& view);
    // OnDestroy(); does not wait for the worker (the run stays with whoever holds worker()).
    ~ProcessDialogPresenter();
    ProcessDialogPresenter(const ProcessDialogPresenter&) = delete;
    ProcessDialogPresenter& operator=(const ProcessDialogPresenter&) = delete;

    // ---- Set by the window before OnInitDialog ----
    int32_t UpgradeMode = kUpgradeModePacket;
    bool pacedUpload = false;
    std::string filePath;  // UTF-8
    // The bytes to write as the creator read and checked them (a package's payload), and the
    // name the history line gives them; empty: the window reads `filePath` itself.
    ImageBytes image;
    std::string imageName;
    CaptureVideo* device = nullptr;  // not owned; outlives the window and worker()'s holders
    int timerPeriodMs = kProgressTimerMs;
    // The history line of this write, its camera (id, node, name, serial) and the versions shown
    // before filled in by the creator; the window adds the image, the protocol and how the run
    // ended, and appends it once when the run has ended. Empty: no line.
    std::optional<HistoryEntry> record;

    // Shows the texts, starts timer 4 and the worker. `sink` carries the worker's reports to
    // WindowProc on `receiverThread`, the window thread (default: the sink calls WindowProc on
    // the worker's own thread). Once only; later calls do nothing.
    bool OnInitDialog(std::shared_ptr<WindowSink> sink,
                      std::thread::id receiverThread = std::thread::id());
    // The six worker messages, and the device-lost message the main window forwards.
    void WindowProc(uint32_t message, uint32_t wParam);
    void OnTimer(int id);
    // The Close button, and Enter (the default command: it ends the run at any time).
    void OnClose();
    void OnOk();
    // A close request from the window system; granted only while Close is enabled.
    void OnCancel();
    // The window goes: asks a polling worker to stop, releases the sink and detaches from the
    // job. Idempotent.
    void OnDestroy();

    int32_t upgradeStatus() const;
    // The window's own request that the worker stop (device lost, send failed, window gone); the
    // worker's clearing of its word when a poll begins does not clear it.
    int32_t stopRequested() const;
    bool closeEnabled() const;
    // The job the worker shares (tests may set its pause function before the run).
    const std::shared_ptr<UpgradeJob>& job() const;
    // The worker started by OnInitDialog; empty before, or when none started. It keeps the run
    // alive: the last holder waits for the worker and ends the run.
    std::shared_ptr<UpgradeRunner> worker() const;

  private:
    class Reports;
    void Render();
    void RequestStop();

    ProcessDialogView& view_;
    std::shared_ptr<Reports> reports_;
    std::shared_ptr<UpgradeRun> run_;
    std::shared_ptr<WindowSink> sink_;
    std::optional<ProgressModel> model_;
    std::atomic<int32_t> modelStop_{0};  // set by the model; taken over after each message
    std::atomic<int32_t> stopRequested_{0};
    bool workerStarted_ = false;
    int lastStatusString_ = 0;
    bool timerRunning_ = false;
    bool initialised_ = false;
    bool destroyed_ = false;
};

}  // namespace camflash
