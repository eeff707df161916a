#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeJob.h"

namespace camflash {

class CaptureVideo;
class UpgradeRunner;

// Where a write stands: sending the image, or every byte accepted and the camera's verdict
// awaited.
enum class UpgradePhase { Sending, Verdict };

// Progress of a write in bytes the camera accepted of the total the run sends (the padded image
// for the EEPROM write, the file for the packet and block uploads).
struct UpgradeProgress {
    uint64_t sent = 0;
    uint64_t total = 0;
    UpgradePhase phase = UpgradePhase::Sending;
};

// How a write ended.
enum class UpgradeResult {
    Success,       // the camera reported success for the whole image
    Refused,       // the camera refused a request or reported failure (see status)
    DeviceLost,    // the camera went away during the write or while its verdict was awaited
    ImageRefused,  // the image could not be read or did not pass the boot image check
    Stopped,       // stopped before the camera gave its verdict (poll limit, closing window)
};

const char* UpgradeResultName(UpgradeResult result);

struct UpgradeOutcome {
    UpgradeResult result = UpgradeResult::Refused;
    int32_t status = -1;    // the last status the worker reported; -1 when none came
    uint64_t bytes = 0;     // bytes the camera accepted
    bool timedOut = false;  // Stopped because the verdict took longer than the poll limit
    bool started = true;    // false when no thread could be made (nothing was sent)
};

// What a run tells its user. OnProgress and OnReport are called on the worker thread, in order,
// and the worker waits for them; OnOutcome once, on the thread that calls Finish.
class UpgradeEvents {
  public:
    virtual ~UpgradeEvents() = default;
    virtual void OnProgress(const UpgradeProgress& progress) { (void)progress; }
    // What the worker reports on the way, as the progress window receives it (one of
    // WM_UPGRADE_PROGRESS ... WM_UPGRADE_OPEN_FAILED and its wParam). A window that shows these
    // reports subscribes here; a user that only needs the outcome does not.
    virtual void OnReport(uint32_t message, uint32_t wParam) {
        (void)message;
        (void)wParam;
    }
    virtual void OnOutcome(const UpgradeOutcome& outcome) { (void)outcome; }
};

// What the run writes, and how.
struct UpgradeRunSettings {
    std::string filePath;            // shown and, without `image`, read once by the worker
    ImageBytes image;                // the checked bytes to send; empty: the worker reads the file
    CaptureVideo* device = nullptr;  // not owned; must outlive the run
    int32_t UpgradeMode = kUpgradeModeEeprom;
    bool pacedUpload = false;
    std::FILE* infoStream = stdout;  // the EEPROM writer's one line; may be null
    SleepFunction sleep;             // empty: real pauses
    // Once every byte is out, how long the camera's verdict may take before the run stops the
    // worker; zero: as long as the worker itself polls.
    std::chrono::milliseconds verdictLimit{0};
};

// One firmware write from start to outcome: owns the job and the worker thread, and supervises
// them: bounds the wait for the camera's verdict, stops a worker whose camera has left while
// it waits for the verdict, and stops polling once the worker has reported a final status.
// Signals stay held for the write by the worker's own write section.
//
// Use: Start(); then Supervise() until it returns true (or Stop() to end it early); then Finish()
// for the outcome. The events object lives as long as the worker may call it.
class UpgradeRun {
  public:
    UpgradeRun(UpgradeRunSettings settings, std::shared_ptr<UpgradeEvents> events);
    // Waits for the worker.
    ~UpgradeRun();
    UpgradeRun(const UpgradeRun&) = delete;
    UpgradeRun& operator=(const UpgradeRun&) = delete;

    // Starts the worker; false when no thread could be made (Finish then reports it). The
    // reports reach `events` on `receiverThread` when the events object forwards them there
    // (see UpgradeJob's receiver protocol); default: on the worker thread.
    bool Start(std::thread::id receiverThread = std::thread::id());
    // Waits up to `wait` for the worker and checks on it; true once it has ended.
    bool Supervise(std::chrono::milliseconds wait);
    // Asks the worker to stop waiting for the camera's verdict (a closing window, a user who
    // gives up). A write in progress finishes its current request first.
    void Stop();
    // Ends the run: no more reports reach `events`; waits for the worker; computes the outcome
    // and gives it to OnOutcome. Idempotent (the same outcome again).
    UpgradeOutcome Finish();

    bool running() const;
    UpgradeProgress progress() const;
    // The job the worker shares (a window needs it for its receiver protocol).
    const std::shared_ptr<UpgradeJob>& job() const { return job_; }

  private:
    class Sink;
    std::shared_ptr<UpgradeJob> job_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<UpgradeEvents> events_;
    std::unique_ptr<UpgradeRunner> runner_;
    std::chrono::milliseconds verdictLimit_;
    std::optional<std::chrono::steady_clock::time_point> verdictDeadline_;
    bool timedOut_ = false;
    bool lostWhileWaiting_ = false;
    bool stopped_ = false;
    bool started_ = false;
    std::optional<UpgradeOutcome> outcome_;
};

}  // namespace camflash
