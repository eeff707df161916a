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
#include "upgrade/UploadProtocol.h"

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

// What the worker reports on the way, besides its bytes.
struct UpgradeReport {
    enum class Kind {
        StatusCode,  // the camera's status code, in `status` (any 0..255 from the packet upload)
        DeviceLost,  // the camera went away during the write
        SendFailed,  // the camera refused a request of the write
        OpenFailed,  // the image file could not be read: nothing was sent
    };
    Kind kind = Kind::StatusCode;
    int32_t status = -1;  // Kind::StatusCode only
};

// What a run tells its user. OnProgress and OnReport are called on the worker thread, in order,
// and the worker waits for them; OnOutcome once, on the thread that calls Finish.
class UpgradeEvents {
  public:
    virtual ~UpgradeEvents() = default;
    virtual void OnProgress(const UpgradeProgress& progress) { (void)progress; }
    virtual void OnReport(const UpgradeReport& report) { (void)report; }
    virtual void OnOutcome(const UpgradeOutcome& outcome) { (void)outcome; }
};

// What the run writes, and how.
struct UpgradeRunSettings {
    std::string filePath;            // shown and, without `image`, read once by the worker
    ImageBytes image;                // the checked bytes to send; empty: the worker reads the file
    CaptureVideo* device = nullptr;  // not owned; must outlive the run
    UploadProtocol protocol = UploadProtocol::Eeprom;
    bool pacedUpload = false;
    std::FILE* infoStream = stdout;  // the EEPROM writer's one line; may be null
    SleepFunction sleep;             // empty: real pauses
    // Once every byte is out, how long the camera's verdict may take before the run stops the
    // worker; zero: as long as the worker itself polls.
    std::chrono::milliseconds verdictLimit{0};
    // A polling worker stops once it has reported success, failure or refused credentials.
    // False: it polls on after refused credentials until stopped otherwise, so that later codes
    // still arrive (a window that keeps them though it no longer shows them).
    bool stopAtFinalStatus = true;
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
    // Waits for the worker; a run that started and was not finished is finished here, so its
    // outcome still reaches OnOutcome (a window that ended before its worker lets the last
    // holder of the run end it).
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
    // The job the worker shares (a window needs it for its receiver protocol; its creator may
    // change its plain fields until Start).
    const std::shared_ptr<UpgradeJob>& job() const { return job_; }
    // The worker's thread; empty before Start or when none started. Whoever holds it can see
    // when the worker has ended and wait for it.
    std::shared_ptr<UpgradeRunner> runner() const { return started_ ? runner_ : nullptr; }

  private:
    class Sink;
    std::shared_ptr<UpgradeJob> job_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<UpgradeEvents> events_;
    std::shared_ptr<UpgradeRunner> runner_;
    std::chrono::milliseconds verdictLimit_;
    std::optional<std::chrono::steady_clock::time_point> verdictDeadline_;
    bool timedOut_ = false;
    bool lostWhileWaiting_ = false;
    bool stopped_ = false;
    bool started_ = false;
    std::optional<UpgradeOutcome> outcome_;
};

}  // namespace camflash
