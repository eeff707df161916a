#include "upgrade/ui/ProcessDialogPresenter.h"

#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/ui/ProcessDialogView.h"
#include "upgrade/ui/WindowSink.h"

namespace camflash {

ProcessDialogPresenter::ProcessDialogPresenter(ProcessDialogView& view)
    : view_(view), job_(std::make_shared<UpgradeJob>()) {}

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

    model_.emplace(UpgradeMode, &job_->stopRequested);
    view_.StartTimer(kProgressTimerId, timerPeriodMs);
    timerRunning_ = true;
    Render();

    job_->filePath = filePath;
    job_->device = device;
    job_->UpgradeMode = UpgradeMode;
    job_->pacedUpload = pacedUpload;
    sink_ = std::move(sink);
    job_->AttachSink(sink_, receiverThread);
    worker_ = std::make_shared<UpgradeRunner>(job_);
    if (!worker_->started()) {
        worker_.reset();
    }
    return true;
}

void ProcessDialogPresenter::WindowProc(uint32_t message, uint32_t wParam) {
    if (!model_ || destroyed_) {
        return;
    }
    model_->OnMessage(message, wParam);
    Render();
}

void ProcessDialogPresenter::OnTimer(int id) {
    if (id != kProgressTimerId || !model_ || destroyed_) {
        return;
    }
    model_->OnTimer();
    Render();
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
    job_->stopRequested.store(1);
    if (sink_) {
        sink_->Cancel();
    }
    job_->Detach();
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
    return job_->stopRequested.load();
}

bool ProcessDialogPresenter::closeEnabled() const {
    return model_ && model_->closeEnabled();
}

}  // namespace camflash
