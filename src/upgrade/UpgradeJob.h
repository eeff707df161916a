#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeSink.h"

namespace camflash {

class CaptureVideo;

// Bytes accepted by the camera so far and the total the run will send: the padded image for
// the EEPROM write, the file length for the packet and block uploads. Called on the worker
// thread after every accepted frame, packet or block; it only watches and changes nothing that
// the camera receives.
using ProgressObserver = std::function<void(uint64_t sent, uint64_t total)>;

// A pause of the given number of milliseconds. Tests inject one to count pauses without waiting.
using SleepFunction = std::function<void(uint32_t milliseconds)>;

// What a worker shares with the window that started it. Owned jointly (std::shared_ptr) by that
// window and the worker, so it stays valid for as long as the worker runs, also after the window
// has gone.
//
// The creator fills the plain fields before the worker starts; they do not change afterwards.
// Only stopRequested is written by both sides.
//
// Receiver protocol (how a window attaches and leaves):
//  1. Before starting the worker: AttachSink(sink, receiverThread). receiverThread is the thread
//     on which the sink's Send is actually handled (the window thread when Send forwards with a
//     blocking queued call; leave it default when Send handles the message on the calling thread).
//  2. Every message the receiver handles must first check IsAttached() on the receiver thread and
//     drop the message when it returns false: a send that was already on its way when the window
//     detached may still arrive after Detach.
//  3. When the window closes, call Detach() (from any thread). Afterwards every Send of the worker
//     returns at once without calling the sink. Detach from a thread other than receiverThread
//     waits until a sink call in progress has returned. On receiverThread it cannot wait (the
//     sink call in progress waits for that very thread), so it returns at once; rule 2 then keeps
//     the late message away from the closed window, and the sink object itself stays alive
//     (the job owns it) until the worker is done with it.
//  4. The receiver thread must keep handling its queued calls until the worker has ended (or
//     release them otherwise), since a worker blocked in a send holds the job until then.
class UpgradeJob {
  public:
    UpgradeJob() = default;
    UpgradeJob(const UpgradeJob&) = delete;
    UpgradeJob& operator=(const UpgradeJob&) = delete;

    // ---- Set by the creator before the worker starts ----
    std::string filePath;  // UTF-8 path (bytes passed to the OS unchanged)
    // The image as its creator read and checked it. Every protocol sends these bytes and none
    // opens filePath again; when empty, the worker reads filePath once itself.
    ImageBytes image;
    CaptureVideo* device = nullptr;  // not owned; must outlive the worker
    int32_t UpgradeMode = kUpgradeModeEeprom;
    bool pacedUpload = false;           // block upload only: pause before blocks and the finish
    SleepFunction sleep;                // empty: a real pause of the calling thread
    ProgressObserver progressObserver;  // optional
    std::FILE* infoStream = stdout;     // where the EEPROM writer prints its one line; may be null

    // Asks a polling worker to stop (set to 1 by the window; set to 0 when a poll begins).
    std::atomic<int32_t> stopRequested{0};

    // ---- Receiver binding ----
    void AttachSink(std::shared_ptr<UpgradeSink> sink,
                    std::thread::id receiverThread = std::thread::id());
    // See the receiver protocol above. Also sets stopRequested to 1, as a closing window does.
    // Idempotent.
    void Detach();
    bool IsAttached() const;

    // ---- Used by the workers ----
    // Delivers one message and returns when the receiver has handled it; returns at once (false)
    // when no receiver is attached.
    bool Send(uint32_t message, uint32_t wParam);
    void Pause(uint32_t milliseconds) const;
    // Progress in bytes accepted of the total; what a window makes of it is its own affair.
    void ReportBytes(uint64_t sent, uint64_t total) const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::shared_ptr<UpgradeSink> sink_;
    std::thread::id receiverThread_;
    bool detached_ = false;
    int sendsInProgress_ = 0;
};

}  // namespace camflash
