#include "upgrade/ui/ProcessDialogPresenter.h"

#include <chrono>
#include <optional>

#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRun.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/UploadProtocol.h"
#include "upgrade/ui/DesktopHistory.h"
#include "upgrade/ui/ProcessDialogView.h"
#include "upgrade/ui/WindowSink.h"

namespace camflash {

// The run's events as the window's messages: every report goes to the window through its sink,
// on the worker's thread, which waits until the window has handled it. In the packet and block
// uploads the bytes become WM_UPGRADE_PROGRESS whenever the bar's position changes.
class ProcessDialogPresenter::Reports : public UpgradeEvents {
  public:
    // The window's message for a report of the run, and its wParam.
    static uint32_t WindowMessageOf(UpgradeReport::Kind kind) {
        switch (kind) {
            case UpgradeReport::Kind::StatusCode:
                return WM_UPGRADE_STATUS;
            case UpgradeReport::Kind::DeviceLost:
                return WM_UPGRADE_DEVICE_LOST;
            case UpgradeReport::Kind::SendFailed:
                return WM_UPGRADE_SEND_FAILED;
            case UpgradeReport::Kind::OpenFailed:
                return WM_UPGRADE_OPEN_FAILED;
        }
        return WM_UPGRADE_STATUS;
    }
    static uint32_t WindowParamOf(const UpgradeReport& report) {
        return report.kind == UpgradeReport::Kind::StatusCode ? static_cast<uint32_t>(report.status)
                                                              : 0;
    }

    // Before the run starts; unchanged afterwards.
    void Attach(std::shared_ptr<WindowSink> sink, int32_t mode) {
        sink_ = std::move(sink);
        mode_ = mode;
    }

    void OnProgress(const UpgradeProgress& progress) override {
        lastReport_ = Clock::now();  // also after the window has gone: the write goes on
        if (!sink_ || mode_ == kUpgradeModeEeprom) return;  // mode 2's bar creeps instead
        // Both fit: the packet and block uploads count a file of at most 512 KiB.
        const uint8_t position = ProgressBarPosition(static_cast<uint32_t>(progress.sent),
                                                     static_cast<uint32_t>(progress.total));
        if (position == lastPosition_) return;
        lastPosition_ = position;
        sink_->Send(WM_UPGRADE_PROGRESS, position);
    }

    void OnReport(const UpgradeReport& report) override {
        lastReport_ = Clock::now();
        if (sink_) sink_->Send(WindowMessageOf(report.kind), WindowParamOf(report));
    }

    // Before the run starts: the line to append once it has ended.
    void Record(HistoryEntry entry) {
        record_ = std::move(entry);
        started_ = lastReport_ = Clock::now();
    }

    // Once, on the thread that ends the run (the window's, or the last holder's).
    void OnOutcome(const UpgradeOutcome& outcome) override {
        if (!record_ || !outcome.started) return;  // nothing was written
        // The worker's last report is its end; the window may notice that only a tick later.
        const std::chrono::duration<double> seconds = lastReport_ - started_;
        AppendDesktopWrite(std::move(*record_), outcome, seconds.count());
        record_.reset();
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::shared_ptr<WindowSink> sink_;
    std::optional<HistoryEntry> record_;
    Clock::time_point started_{};
    Clock::time_point lastReport_{};  // written on the worker's thread, read after it has ended
    int32_t mode_ = kUpgradeModePacket;
    uint8_t lastPosition_ = 0;  // touched on the worker's thread only
};

namespace {

// The window has a timer of its own for what the camera is slow to tell: the run waits for the
// verdict as long as the worker polls, and keeps the codes that follow refused credentials.
UpgradeRunSettings WindowRunSettings() {
    UpgradeRunSettings settings;
    settings.verdictLimit = std::chrono::milliseconds(0);
    settings.stopAtFinalStatus = false;
    return settings;
}

}  // namespace

ProcessDialogPresenter::ProcessDialogPresenter(ProcessDialogView& view)
    : view_(view),
      reports_(std::make_shared<Reports>()),
      run_(std::make_shared<UpgradeRun>(WindowRunSettings(), reports_)) {}

ProcessDialogPresenter::~ProcessDialogPresenter() {
    OnDestroy();
}

bool ProcessDialogPresenter::OnInitDialog(std::shared_ptr<WindowSink> sink,
                                          std::thread::id receiverThread) {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    view_.SetBarPosition(0);
    view_.SetText(kIdCaption, kStringUpgradeCaption);
    view_.SetText(kIdClose, kStringClose);

    model_.emplace(UpgradeMode, &modelStop_);
    view_.StartTimer(kProgressTimerId, timerPeriodMs);
    timerRunning_ = true;
    Render();

    UpgradeJob& job = *run_->job();
    job.filePath = filePath;
    job.device = device;
    job.UpgradeMode = UpgradeMode;
    job.pacedUpload = pacedUpload;
    sink_ = std::move(sink);
    reports_->Attach(sink_, UpgradeMode);
    job.image = image;
    if (record && !filePath.empty() && device != nullptr) {
        const std::string protocol = UploadProtocolName(UploadProtocolOfMode(UpgradeMode));
        if (image) {
            RecordImage(*record, imageName.empty() ? filePath : imageName, image->data(),
                        image->size(), protocol);
        } else {
            // The line names the bytes the camera is given: the run sends these and does not
            // read the file again. A file that cannot be read is left to the worker, which
            // reports it.
            ImageFileContents contents = ReadImageFile(filePath, kImageBufferSize);
            const bool read = contents.result == ImageFileContents::Result::Ok;
            RecordImage(*record, filePath, read ? contents.bytes.data() : nullptr,
                        contents.bytes.size(), protocol);
            if (read)
                job.image = std::make_shared<const std::vector<uint8_t>>(std::move(contents.bytes));
        }
        reports_->Record(std::move(*record));
        record.reset();
    }
    workerStarted_ = run_->Start(receiverThread);
    return true;
}

void ProcessDialogPresenter::WindowProc(uint32_t message, uint32_t wParam) {
    if (!model_ || destroyed_) {
        return;
    }
    model_->OnMessage(message, wParam);
    if (modelStop_.exchange(0) != 0) {
        RequestStop();
    }
    Render();
}

void ProcessDialogPresenter::OnTimer(int id) {
    if (id != kProgressTimerId || !model_ || destroyed_) {
        return;
    }
    model_->OnTimer();
    Render();
    // Once the worker has ended, the run is over: its outcome is final.
    if (workerStarted_ && run_->Supervise(std::chrono::milliseconds(0))) {
        run_->Finish();
    }
}

void ProcessDialogPresenter::OnClose() {
    view_.EndWindow(kResultCancel);
}

void ProcessDialogPresenter::OnOk() {
    view_.EndWindow(kResultOk);
}

void ProcessDialogPresenter::OnCancel() {
    // No close box and no Escape: only Close (or Enter) ends a run that is still going.
    if (closeEnabled()) {
        view_.EndWindow(kResultCancel);
    }
}

void ProcessDialogPresenter::OnDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    stopRequested_.store(1);
    run_->Stop();
    if (sink_) {
        sink_->Cancel();
    }
    run_->job()->Detach();
    // A worker that has ended has told all it will; one still running is ended by the last
    // holder of the run.
    if (workerStarted_ && !run_->running()) {
        run_->Finish();
    }
}

void ProcessDialogPresenter::RequestStop() {
    stopRequested_.store(1);
    run_->job()->stopRequested.store(1);
}

void ProcessDialogPresenter::Render() {
    view_.SetBarPosition(model_->position());
    if (model_->statusStringId() != lastStatusString_) {
        lastStatusString_ = model_->statusStringId();
        view_.SetText(kIdStatusLine, lastStatusString_);
    }
    view_.EnableClose(model_->closeEnabled());
    if (!model_->timerRunning() && timerRunning_) {
        timerRunning_ = false;
        view_.StopTimer(kProgressTimerId);
    }
}

int32_t ProcessDialogPresenter::upgradeStatus() const {
    return model_ ? model_->upgradeStatus() : -1;
}

int32_t ProcessDialogPresenter::stopRequested() const {
    return stopRequested_.load();
}

bool ProcessDialogPresenter::closeEnabled() const {
    return model_ && model_->closeEnabled();
}

const std::shared_ptr<UpgradeJob>& ProcessDialogPresenter::job() const {
    return run_->job();
}

std::shared_ptr<UpgradeRunner> ProcessDialogPresenter::worker() const {
    std::shared_ptr<UpgradeRunner> runner = run_->runner();
    // Shares the run: the runner lives in it.
    return runner ? std::shared_ptr<UpgradeRunner>(run_, runner.get()) : nullptr;
}

}  // namespace camflash
