#include "upgrade/UpgradeRun.h"

#include "device/CaptureVideo.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash {

const char* UpgradeResultName(UpgradeResult result) {
    switch (result) {
        case UpgradeResult::Success:
            return "success";
        case UpgradeResult::Refused:
            return "refused";
        case UpgradeResult::DeviceLost:
            return "device lost";
        case UpgradeResult::ImageRefused:
            return "image refused";
        case UpgradeResult::Stopped:
            return "stopped";
    }
    return "refused";
}

// Receives the worker's reports, keeps what the outcome is made of and passes them on.
class UpgradeRun::Sink : public UpgradeSink {
  public:
    Sink(std::shared_ptr<UpgradeEvents> events, std::atomic<int32_t>* stopRequested,
         bool stopAtFinalStatus)
        : events_(std::move(events)),
          stopRequested_(stopRequested),
          stopAtFinalStatus_(stopAtFinalStatus) {}

    // The worker speaks in the progress window's messages; the run's users get them typed.
    void Send(uint32_t message, uint32_t wParam) override {
        std::optional<UpgradeReport> report;
        {
            std::lock_guard lock(mutex_);
            switch (message) {
                case WM_UPGRADE_STATUS:
                    status_ = static_cast<int32_t>(wParam);
                    final_ = final_ || (stopAtFinalStatus_ && IsFinal(status_));
                    report = UpgradeReport{UpgradeReport::Kind::StatusCode, status_};
                    break;
                case WM_UPGRADE_SEND_FAILED:
                    sendFailed_ = final_ = true;
                    report = UpgradeReport{UpgradeReport::Kind::SendFailed};
                    break;
                case WM_UPGRADE_OPEN_FAILED:
                    openFailed_ = final_ = true;
                    report = UpgradeReport{UpgradeReport::Kind::OpenFailed};
                    break;
                case WM_UPGRADE_DEVICE_LOST:
                    deviceLost_ = final_ = true;
                    report = UpgradeReport{UpgradeReport::Kind::DeviceLost};
                    break;
                default:
                    break;
            }
            // Nothing more will come that changes the outcome: a worker still polling stops.
            if (final_) stopRequested_->store(1);
        }
        if (events_ && report) events_->OnReport(*report);
    }

    void OnBytes(uint64_t sent, uint64_t total) {
        UpgradeProgress progress;
        {
            std::lock_guard lock(mutex_);
            progress_.sent = sent;
            progress_.total = total;
            progress_.phase =
                total && sent >= total ? UpgradePhase::Verdict : UpgradePhase::Sending;
            progress = progress_;
        }
        if (events_) events_->OnProgress(progress);
    }

    UpgradeProgress progress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }

    struct Seen {
        int32_t status;
        bool sendFailed, openFailed, deviceLost;
    };
    Seen seen() const {
        std::lock_guard lock(mutex_);
        return {status_, sendFailed_, openFailed_, deviceLost_};
    }

  private:
    // A status after which the camera reports nothing more: success, failure, or refused
    // credentials.
    static bool IsFinal(int32_t status) {
        return status == static_cast<int32_t>(kUpgradeStatusSuccess) ||
               status == static_cast<int32_t>(kUpgradeStatusFailure) ||
               status == static_cast<int32_t>(kUpgradeStatusBadCredentials);
    }

    std::shared_ptr<UpgradeEvents> events_;
    std::atomic<int32_t>* stopRequested_;
    bool stopAtFinalStatus_;
    mutable std::mutex mutex_;
    UpgradeProgress progress_;
    int32_t status_ = -1;
    bool sendFailed_ = false;
    bool openFailed_ = false;
    bool deviceLost_ = false;
    bool final_ = false;
};

UpgradeRun::UpgradeRun(UpgradeRunSettings settings, std::shared_ptr<UpgradeEvents> events)
    : job_(std::make_shared<UpgradeJob>()),
      events_(std::move(events)),
      verdictLimit_(settings.verdictLimit) {
    job_->filePath = std::move(settings.filePath);
    job_->image = std::move(settings.image);
    job_->device = settings.device;
    job_->UpgradeMode = UpgradeModeOf(settings.protocol);
    job_->pacedUpload = settings.pacedUpload;
    job_->infoStream = settings.infoStream;
    job_->sleep = std::move(settings.sleep);
    sink_ = std::make_shared<Sink>(events_, &job_->stopRequested, settings.stopAtFinalStatus);
    Sink* sink = sink_.get();
    // The sink lives as long as the job (which holds it), so the observer may point at it.
    job_->progressObserver = [sink](uint64_t sent, uint64_t total) { sink->OnBytes(sent, total); };
}

UpgradeRun::~UpgradeRun() {
    if (started_ && !outcome_) {
        Finish();
    } else if (runner_) {
        job_->Detach();
        runner_->Wait();
    }
}

bool UpgradeRun::Start(std::thread::id receiverThread) {
    if (runner_) return started_;
    job_->AttachSink(sink_, receiverThread);
    runner_ = std::make_shared<UpgradeRunner>(job_);
    started_ = runner_->started();
    return started_;
}

bool UpgradeRun::running() const {
    return runner_ && runner_->running();
}

UpgradeProgress UpgradeRun::progress() const {
    return sink_->progress();
}

bool UpgradeRun::Supervise(std::chrono::milliseconds wait) {
    if (!started_ || !runner_->running()) return true;
    if (runner_->WaitFor(wait)) return true;
    const UpgradeProgress now = sink_->progress();
    // The wait for the verdict starts once every byte is out; from then on it is bounded.
    if (now.phase == UpgradePhase::Verdict && !verdictDeadline_ && verdictLimit_.count() > 0)
        verdictDeadline_ = std::chrono::steady_clock::now() + verdictLimit_;
    // Checked only between waits: with a limit of 1000 ms and waits of 300 ms, the checks fall at
    // about 300, 600, 900 and 1200 ms, so the stop is asked for at about 1200.
    if (verdictDeadline_ && !timedOut_ && std::chrono::steady_clock::now() > *verdictDeadline_) {
        timedOut_ = true;
        job_->stopRequested = 1;
    }
    // A camera that leaves while its verdict is awaited can no longer give it: stop at once,
    // as the window does when it learns that the device has gone.
    if (now.phase == UpgradePhase::Verdict && !lostWhileWaiting_ && job_->device &&
        !job_->device->IsOpen()) {
        lostWhileWaiting_ = true;
        job_->stopRequested = 1;
    }
    // False even when a stop was just asked for: the worker has yet to end, so the caller keeps
    // calling.
    return false;
}

void UpgradeRun::Stop() {
    stopped_ = true;
    job_->stopRequested = 1;
}

UpgradeOutcome UpgradeRun::Finish() {
    if (outcome_) return *outcome_;
    UpgradeOutcome outcome;
    outcome.started = started_;
    // A status sent after this is not seen, so calling Finish before Supervise has returned true
    // can give up a verdict still to come.
    job_->Detach();
    if (runner_) runner_->Wait();
    const Sink::Seen seen = sink_->seen();
    outcome.status = seen.status;
    outcome.bytes = sink_->progress().sent;
    outcome.timedOut = timedOut_;
    const bool gone = job_->device && !job_->device->IsOpen();
    // The first match wins. Success is tested before the closed device, so a camera that leaves
    // after reporting status 1 still counts as written. A timeout rules success out even if status
    // 1 arrived late. With the device open after Stop, a last status of 3 gives Stopped, but 2
    // gives Refused.
    if (!outcome.started)
        outcome.result = UpgradeResult::Stopped;
    else if (seen.openFailed)
        outcome.result = UpgradeResult::ImageRefused;
    else if (seen.deviceLost || lostWhileWaiting_)
        outcome.result = UpgradeResult::DeviceLost;
    else if (seen.status == static_cast<int32_t>(kUpgradeStatusSuccess) && !seen.sendFailed &&
             !timedOut_)
        outcome.result = UpgradeResult::Success;
    else if (gone)
        outcome.result = UpgradeResult::DeviceLost;
    else if (timedOut_ || (stopped_ && seen.status != static_cast<int32_t>(kUpgradeStatusFailure)))
        outcome.result = UpgradeResult::Stopped;
    else
        outcome.result = UpgradeResult::Refused;
    // Stored before the callback, so an OnOutcome handler that calls Finish gets this outcome
    // instead of starting over.
    outcome_ = outcome;
    if (events_) events_->OnOutcome(outcome);
    return outcome;
}

}  // namespace camflash
