#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/DeviceIdentity.h"
#include "device/HotplugMonitor.h"
#include "device/PortLock.h"
#include "history/HistoryEntry.h"
#include "upgrade/CameraReturns.h"
#include "upgrade/FirmwareFile.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeRun.h"
#include "upgrade/UploadProtocol.h"

namespace camflash {

class DevicePoll;
class History;

// How the flash of one camera ended, as the results and the history name it.
enum class FleetOutcome {
    Pending,           // not decided yet
    Success,           // written (and, with an expected version, verified)
    Current,           // already ran the expected version: not written
    Failure,           // refused, or lost during the write
    Busy,              // another program was writing to it
    InUse,             // another program was streaming from it: not written
    NotOpened,         // "error": it could not be opened
    Skipped,           // no main extension unit, or (a package) another model
    WrongVersion,      // came back with another version than expected
    NotBack,           // written, but did not come back in time
    Newer,             // (a package) runs a newer version than the release: not written
    UnmetRequirement,  // (a package) its version is below the package's requirement
};

const char* FleetOutcomeName(FleetOutcome outcome);

// Where one camera of a fleet run stands.
enum class FleetPhase {
    Idle,      // prepared; its write has not started (or never will)
    Writing,   // its write is running: see its progress for the bytes and the verdict
    Written,   // its write has ended; with a wait, the camera is waited for
    Returned,  // its wait has ended: back or not
};

// One camera of a fleet run, from the open to the result.
struct FleetCamera {
    size_t index = 0;     // in the run's list
    size_t position = 0;  // where it was listed when the run began (a later listing renumbers)
    DeviceEntry listed;

    FleetOutcome outcome = FleetOutcome::Pending;
    Status refusal = kStatusOk;            // why it was not opened (NotOpened) or not locked (Busy)
    int32_t status = -1;                   // the last status of its write
    uint64_t bytes = 0;                    // bytes the camera accepted
    double seconds = 0;                    // how long its write took
    std::optional<CameraVersions> before;  // read when it is waited for or verified
    std::optional<CameraVersions> after;   // read when it came back

    // A package: what it means for this camera, and the reason it was not written ("" when it
    // was, or without a package).
    std::optional<PackageFit> fit;
    std::string reason;

    bool inUse = false;       // another program streamed from it when it was asked
    bool idleWait = false;    // in use; asked again until it is free or the wait ends
    bool begun = false;       // its write was started
    bool ended = false;       // its write has ended
    bool noThread = false;    // no thread could be made for its write: nothing was sent
    bool timedOut = false;    // the camera gave no verdict within the limit
    bool lost = false;        // the camera was gone when its write ended
    bool notWritten = false;  // an interruption kept it from its turn
    bool notWaited = false;   // written, but an interruption kept its wait from starting
    bool waited = false;      // its wait has ended (see `wait`)
    CameraReturn wait;

    // The run's state of it; its owner's only.
    std::unique_ptr<CaptureVideo> device;
    PortLock portLock;  // the port's write lock, held as long as the run keeps the camera
    std::shared_ptr<UpgradeEvents> events;
    // Declared last, so destroyed first: its destructor waits for the worker.
    std::unique_ptr<UpgradeRun> run;
    std::chrono::steady_clock::time_point start, end;

    const std::string& node() const { return listed.id.node; }
    FleetPhase phase() const {
        return wait.done() ? FleetPhase::Returned
               : ended     ? FleetPhase::Written
               : begun     ? FleetPhase::Writing
                           : FleetPhase::Idle;
    }
    UpgradeProgress progress() const { return run ? run->progress() : UpgradeProgress{}; }
};

class FleetRun;

// What a fleet run tells its user, in order, on the run's thread unless said otherwise. Every
// camera's texts are the observer's: the run only types what happened.
class FleetObserver {
  public:
    virtual ~FleetObserver() = default;
    // Its preparation decided the camera's outcome (refused, skipped or already current).
    virtual void OnPrepared(const FleetCamera& camera) { (void)camera; }
    // These cameras are in use; they are asked again until they are free or the wait ends.
    virtual void OnWaitingIdle(const std::vector<const FleetCamera*>& cameras) { (void)cameras; }
    // The camera was in use and is free now: it goes ahead.
    virtual void OnIdle(const FleetCamera& camera) { (void)camera; }
    // The camera's write, on its worker's thread.
    virtual void OnProgress(const FleetCamera& camera, const UpgradeProgress& progress) {
        (void)camera;
        (void)progress;
    }
    virtual void OnReport(const FleetCamera& camera, const UpgradeReport& report) {
        (void)camera;
        (void)report;
    }
    // Regularly while writes or waits go on (a display redraws here), and once when the writes
    // and waits of the display have ended.
    virtual void OnTick(const FleetRun& run) { (void)run; }
    virtual void OnDisplayEnded(const FleetRun& run) { (void)run; }
    // The camera's write has ended (or could not start: noThread).
    virtual void OnWritten(const FleetCamera& camera, const UpgradeOutcome& outcome) {
        (void)camera;
        (void)outcome;
    }
    // The wait for these cameras begins; or, interrupted, will not begin.
    virtual void OnWaiting(const std::vector<const FleetCamera*>& cameras) { (void)cameras; }
    virtual void OnNotWaiting() {}
    virtual void OnDroppedOff(const FleetCamera& camera) { (void)camera; }
    // The camera's wait has ended: back (and verified) or not.
    virtual void OnReturned(const FleetCamera& camera) { (void)camera; }
    // Its history line could not be written (the write itself has happened either way).
    virtual void OnRecordFailed(const FleetCamera& camera, const std::string& error) {
        (void)camera;
        (void)error;
    }
};

// The firmware package the image came from, for the decision on each camera and the record.
struct FleetPackage {
    Manifest manifest;      // its models, release (the expected version) and requirement
    std::string file;       // the package's file name
    std::string imageName;  // the payload's name in the package
    std::string signedBy;   // the trusted key file that signed it, or empty
};

struct FleetSettings {
    ImageBytes image;  // the checked bytes every camera gets
    std::string filePath;
    // A package: each camera is fitted to it before anything is sent, and its release is the
    // expected version (set `expectVersion` to it).
    std::optional<FleetPackage> package;
    bool allowOlder = false;  // write also a camera that runs a newer version than the release
    UploadProtocol protocol = UploadProtocol::Eeprom;
    // One camera named on its own: no unit check, and a refusal of its open, lock or thread
    // ends the run. Else several cameras, each failing on its own.
    bool single = true;
    size_t jobs = 0;                 // at most this many cameras at a time; 0: all at once
    std::optional<int> waitSeconds;  // wait this long for each written camera to come back
    std::optional<std::string> expectVersion;  // the USB version it should come back with
    bool reinstall = false;  // write a camera that already runs the expected version
    std::chrono::milliseconds verdictLimit{0};
    // A camera another program streams from: waited for this long to become free (asked again
    // every `idleInterval`), or written anyway; else it is left alone (InUse).
    std::optional<int> waitIdleSeconds;
    bool ignoreInUse = false;
    std::chrono::milliseconds idleInterval{2000};
    // The pause between those questions; empty: a real pause.
    std::function<void(std::chrono::milliseconds)> idlePause;
    std::FILE* infoStream = nullptr;  // the EEPROM writer's line, with a single camera
    std::string program = "camflash";
    const History* history = nullptr;  // where the lines go; null: the user's history
    // A device object for each camera, a new listing of the devices, and a hot-plug monitor
    // (may give null).
    std::function<std::unique_ptr<CaptureVideo>(const FleetCamera&)> newDevice;
    std::function<std::vector<DeviceEntry>()> list;
    std::function<std::unique_ptr<HotplugMonitor>()> newMonitor;
};

// Writes one checked image to one camera or several: opens and locks each, reads its versions
// when they will be compared (a camera another program streams from is not written, or only once
// it is free, after the others), writes them all at once or `jobs` at a time (with a wait, a camera
// keeps its turn until it is back), waits for each written camera at its port, verifies the
// version it comes back with, and appends each write to the history. A camera that fails, is
// busy or lacks the main extension unit never stops the others.
class FleetRun {
  public:
    // `cameras`: position and entry of each; the rest is the run's.
    FleetRun(FleetSettings settings, std::vector<FleetCamera> cameras, FleetObserver& observer);
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // Opens each camera; false when a refusal ends a single camera's run.
    bool Prepare();
    // Writes every camera still pending, waits, verifies and records; false when a single
    // camera's write could not start (nothing is recorded then).
    bool Write();

    const std::vector<FleetCamera>& cameras() const { return cameras_; }
    const FleetSettings& settings() const { return settings_; }
    bool single() const { return settings_.single; }
    // Written in turns (fewer jobs than cameras to write) rather than all at once; known once
    // prepared.
    bool inTurns() const { return inTurns_; }

  private:
    class Events;
    bool OfAnotherModel(FleetCamera& camera);
    PackageFitOptions FitOptions() const;
    bool OpenOne(FleetCamera& camera);
    void WaitForIdle();
    std::vector<FleetCamera*> EndIdleWait();
    bool WriteThese(const std::vector<FleetCamera*>& written);
    bool Refuse(FleetCamera& camera, FleetOutcome outcome);
    void Examine(FleetCamera& camera);
    void Start(FleetCamera& camera);
    bool Conclude(FleetCamera& camera);
    void Supervise(const std::vector<FleetCamera*>& started);
    void Verify(FleetCamera& camera);
    bool WriteAllAtOnce(const std::vector<FleetCamera*>& written, DevicePoll& poll);
    void WriteInTurns(std::vector<FleetCamera*> written, DevicePoll& poll, size_t jobs);
    void Record(const FleetCamera& camera);
    void DroppedOff(const CameraReturn& wait);

    FleetSettings settings_;
    std::vector<FleetCamera> cameras_;
    FleetObserver& observer_;
    bool inTurns_ = false;
};

}  // namespace camflash
