#include "upgrade/FleetRun.h"

#include <algorithm>
#include <thread>

#include "device/ExtensionUnitProtocol.h"
#include "history/History.h"
#include "platform/SignalDeferral.h"
#include "upgrade/DevicePoll.h"
#include "upgrade/VersionText.h"

namespace camflash {

namespace {

using Clock = std::chrono::steady_clock;

// How often the run looks for workers that have ended (and so how exact the seconds of each
// camera are), and how often it lets a single camera's display redraw.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kSingleTick = std::chrono::milliseconds(100);

}  // namespace

const char* FleetOutcomeName(FleetOutcome outcome) {
    switch (outcome) {
        case FleetOutcome::Success:
            return "success";
        case FleetOutcome::Current:
            return "current";
        case FleetOutcome::Failure:
            return "failure";
        case FleetOutcome::Busy:
            return "busy";
        case FleetOutcome::InUse:
            return "in-use";
        case FleetOutcome::NotOpened:
            return "error";
        case FleetOutcome::Skipped:
            return "skipped";
        case FleetOutcome::WrongVersion:
            return "wrong-version";
        case FleetOutcome::NotBack:
            return "not-back";
        case FleetOutcome::Newer:
            return "newer";
        case FleetOutcome::UnmetRequirement:
            return "unmet-requirement";
        case FleetOutcome::Pending:
            break;
    }
    return "failure";
}

// One camera's write events, passed on with the camera they are of.
class FleetRun::Events : public UpgradeEvents {
  public:
    Events(FleetObserver& observer, const FleetCamera& camera)
        : observer_(observer), camera_(camera) {}
    void OnProgress(const UpgradeProgress& progress) override {
        observer_.OnProgress(camera_, progress);
    }
    void OnReport(const UpgradeReport& report) override { observer_.OnReport(camera_, report); }

  private:
    FleetObserver& observer_;
    const FleetCamera& camera_;
};

FleetRun::FleetRun(FleetSettings settings, std::vector<FleetCamera> cameras,
                   FleetObserver& observer)
    : settings_(std::move(settings)), cameras_(std::move(cameras)), observer_(observer) {
    for (size_t i = 0; i < cameras_.size(); ++i) cameras_[i].index = i;
}

bool FleetRun::Prepare() {
    bool othersGoAhead = false;
    for (FleetCamera& camera : cameras_) {
        if (OfAnotherModel(camera)) continue;
        if (!OpenOne(camera)) return false;
        if (camera.outcome != FleetOutcome::Pending || camera.idleWait) continue;
        Examine(camera);
        othersGoAhead = othersGoAhead || camera.outcome == FleetOutcome::Pending;
    }
    // Cameras in use are waited for once the others are written; with none to write, now.
    if (!othersGoAhead) EndIdleWait();
    size_t pending = 0;
    for (FleetCamera& camera : cameras_) {
        if (camera.outcome == FleetOutcome::InUse && single()) return false;
        pending += camera.outcome == FleetOutcome::Pending;
    }
    inTurns_ = !single() && settings_.jobs && settings_.jobs < pending;
    return true;
}

namespace {

// The open node's write lock, then its port's, which a recovery at that port holds as well.
Status LockCamera(FleetCamera& camera) {
    const Status locked = camera.device->LockWrites();
    if (locked < 0) return locked;
    return camera.portLock.Take(camera.device->backend().PortLockName(camera.listed.id.port));
}

}  // namespace

// Closes a camera that will not be written and tells the observer; false when that ends a
// single camera's run.
bool FleetRun::Refuse(FleetCamera& camera, FleetOutcome outcome) {
    camera.outcome = outcome;
    camera.idleWait = false;
    camera.device->CloseDevice();
    camera.portLock.Release();
    observer_.OnPrepared(camera);
    return !single() || outcome == FleetOutcome::Skipped || outcome == FleetOutcome::Current;
}

// A camera the package is not for is left alone before it is even opened: its model is known
// from the listing.
bool FleetRun::OfAnotherModel(FleetCamera& camera) {
    if (!settings_.package) return false;
    const PackageFit fit = FitPackageToCamera(settings_.package->manifest, camera.listed.id,
                                              std::nullopt, FitOptions());
    if (fit != PackageFit::OtherModel && fit != PackageFit::UnknownModel) return false;
    camera.fit = fit;
    camera.reason = PackageFitReason(fit);
    camera.outcome = FleetOutcome::Skipped;
    observer_.OnPrepared(camera);
    return true;
}

PackageFitOptions FleetRun::FitOptions() const {
    PackageFitOptions options;
    options.reinstall = settings_.reinstall;
    options.allowOlder = settings_.allowOlder;
    return options;
}

// Opens and locks the camera and asks whether another program streams from it, before anything
// is sent to it: a camera in a call is left alone or waited for. A camera that cannot tell is
// written as before.
bool FleetRun::OpenOne(FleetCamera& camera) {
    camera.device = settings_.newDevice(camera);
    const Status opened = camera.device->OpenDevice(&camera.listed.id);
    if (opened < 0) {
        camera.refusal = opened;
        return Refuse(camera, FleetOutcome::NotOpened);
    }
    if (const Status locked = LockCamera(camera); locked < 0) {
        camera.refusal = locked;
        return Refuse(camera, FleetOutcome::Busy);
    }
    camera.inUse = camera.device->InUse() == 1;
    if (!camera.inUse || settings_.ignoreInUse) return true;
    if (settings_.waitIdleSeconds) {
        camera.idleWait = true;
        return true;
    }
    return Refuse(camera, FleetOutcome::InUse);
}

// Asks the cameras in use again every interval until each is free or the wait is over; the
// pauses, not the clock, measure the wait, so that a slow answer does not shorten it.
void FleetRun::WaitForIdle() {
    std::vector<const FleetCamera*> waiting;
    for (const FleetCamera& camera : cameras_)
        if (camera.idleWait) waiting.push_back(&camera);
    if (waiting.empty()) return;
    observer_.OnWaitingIdle(waiting);
    const auto limit = std::chrono::milliseconds(int64_t{*settings_.waitIdleSeconds} * 1000);
    const auto interval = std::max(settings_.idleInterval, std::chrono::milliseconds(1));
    std::chrono::milliseconds waited{0};
    size_t left = waiting.size();
    while (left && waited < limit && SignalDeferral::Pending() == 0) {
        const auto step = std::min(interval, limit - waited);
        if (settings_.idlePause)
            settings_.idlePause(step);
        else
            std::this_thread::sleep_for(step);
        waited += step;
        for (FleetCamera& camera : cameras_) {
            if (!camera.idleWait || camera.device->InUse() == 1) continue;
            camera.idleWait = false;
            --left;
            observer_.OnIdle(camera);
        }
    }
    for (FleetCamera& camera : cameras_)
        if (camera.idleWait) Refuse(camera, FleetOutcome::InUse);
}

// Waits for the cameras in use, then examines those that became free.
std::vector<FleetCamera*> FleetRun::EndIdleWait() {
    std::vector<FleetCamera*> waited;
    for (FleetCamera& camera : cameras_)
        if (camera.idleWait) waited.push_back(&camera);
    if (waited.empty()) return waited;
    WaitForIdle();
    std::vector<FleetCamera*> freed;
    for (FleetCamera* camera : waited) {
        if (camera->outcome == FleetOutcome::Pending) Examine(*camera);
        if (camera->outcome == FleetOutcome::Pending) freed.push_back(camera);
    }
    return freed;
}

// Makes sure that the camera has the main extension unit (several cameras) and reads its
// versions when they will be compared. A camera without the unit, or one that already runs the
// expected version, keeps that outcome and is closed.
void FleetRun::Examine(FleetCamera& camera) {
    camera.device->deviceName = camera.listed.name;
    // A harmless read: a camera without the unit answers it with "unit not found". Any other
    // refusal is left to the write, which reports it as it would for one camera.
    DeviceInfo info;
    if (!single() &&
        camera.device->ReadDeviceInfo(&info) == StatusFromDeviceError(DeviceError::UnitNotFound)) {
        Refuse(camera, FleetOutcome::Skipped);
        return;
    }
    // Read for the record and the result, and compared with the expected version.
    camera.before = ReadVersions(*camera.device);
    if (settings_.package) {
        const std::string& usb = camera.before->usb;
        const PackageFit fit = FitPackageToCamera(
            settings_.package->manifest, camera.listed.id,
            usb == "-" ? std::nullopt : std::optional<std::string>(usb), FitOptions());
        camera.fit = fit;
        if (WritesCamera(fit)) return;
        camera.reason = PackageFitReason(fit);
        Refuse(camera, fit == PackageFit::Current            ? FleetOutcome::Current
                       : fit == PackageFit::Newer            ? FleetOutcome::Newer
                       : fit == PackageFit::UnmetRequirement ? FleetOutcome::UnmetRequirement
                                                             : FleetOutcome::Skipped);
        return;
    }
    if (settings_.expectVersion && !settings_.reinstall &&
        SameVersion(camera.before->usb, *settings_.expectVersion))
        Refuse(camera, FleetOutcome::Current);
}

void FleetRun::Start(FleetCamera& camera) {
    camera.events = std::make_shared<Events>(observer_, camera);
    UpgradeRunSettings settings;
    settings.filePath = settings_.filePath;
    settings.image = settings_.image;
    settings.device = camera.device.get();
    settings.protocol = settings_.protocol;
    // With several cameras the writer's line names no camera; the observer tells each one.
    settings.infoStream = single() ? settings_.infoStream : nullptr;
    settings.verdictLimit = settings_.verdictLimit;
    camera.run = std::make_unique<UpgradeRun>(std::move(settings), camera.events);
    camera.start = Clock::now();
    camera.begun = true;
    if (!camera.run->Start()) {
        camera.ended = camera.noThread = true;
        camera.end = camera.start;
    }
}

// Looks after the running writes until all have ended.
void FleetRun::Supervise(const std::vector<FleetCamera*>& started) {
    for (;;) {
        FleetCamera* waitOn = nullptr;
        const auto now = Clock::now();
        for (FleetCamera* camera : started) {
            if (camera->ended) continue;
            if (camera->run->Supervise(std::chrono::milliseconds(0))) {
                camera->ended = true;
                camera->end = now;
                continue;
            }
            if (!waitOn) waitOn = camera;
        }
        if (!waitOn) break;
        observer_.OnTick(*this);
        waitOn->run->Supervise(single() ? kSingleTick : kTick);
    }
    observer_.OnDisplayEnded(*this);
}

// The outcome of one camera's write. False when a single camera's write could not start.
bool FleetRun::Conclude(FleetCamera& camera) {
    const UpgradeOutcome outcome = camera.run->Finish();
    camera.status = outcome.status;
    camera.bytes = outcome.bytes;
    camera.seconds =
        camera.ended ? std::chrono::duration<double>(camera.end - camera.start).count() : 0.0;
    camera.noThread = !outcome.started;
    camera.timedOut = outcome.timedOut;
    camera.lost = !camera.device->IsOpen();
    camera.outcome =
        outcome.result == UpgradeResult::Success ? FleetOutcome::Success : FleetOutcome::Failure;
    observer_.OnWritten(camera, outcome);
    return !(single() && camera.noThread);
}

// After the wait: back (verified against the expected version) or not back.
void FleetRun::Verify(FleetCamera& camera) {
    camera.waited = true;
    if (camera.wait.back()) {
        camera.after = camera.wait.after;
        const auto& expected = settings_.expectVersion;
        if (expected && !SameVersion(camera.wait.after.usb, *expected))
            camera.outcome = FleetOutcome::WrongVersion;
    } else {
        camera.outcome = FleetOutcome::NotBack;
    }
    observer_.OnReturned(camera);
}

void FleetRun::DroppedOff(const CameraReturn& wait) {
    observer_.OnDroppedOff(cameras_.at(wait.tag));
}

// Writes every camera at once, then waits for those written.
bool FleetRun::WriteAllAtOnce(const std::vector<FleetCamera*>& written, DevicePoll& poll) {
    std::vector<FleetCamera*> started;
    for (FleetCamera* camera : written) {
        Start(*camera);
        if (!camera->ended) started.push_back(camera);
    }
    Supervise(started);
    for (FleetCamera* camera : written)
        if (!Conclude(*camera)) return false;

    std::vector<CameraReturn*> flashed;
    std::vector<const FleetCamera*> waited;
    for (FleetCamera* camera : written) {
        if (camera->outcome != FleetOutcome::Success) continue;
        camera->wait.tag = camera->index;
        camera->wait.id = camera->listed.id;
        camera->wait.device = camera->device.get();
        flashed.push_back(&camera->wait);
        waited.push_back(camera);
    }
    if (flashed.empty() || !settings_.waitSeconds) return true;
    if (SignalDeferral::Pending() != 0) {
        observer_.OnNotWaiting();
        for (FleetCamera* camera : written)
            if (camera->outcome == FleetOutcome::Success && !single()) camera->notWaited = true;
        return true;
    }
    observer_.OnWaiting(waited);
    const SignalDeferral::WaitSection waiting;
    WaitForReturns(settings_.list, poll, flashed, *settings_.waitSeconds,
                   [this](const CameraReturn& wait) { DroppedOff(wait); });
    for (FleetCamera* camera : written)
        if (camera->outcome == FleetOutcome::Success) Verify(*camera);
    return true;
}

// Writes several cameras at most `jobs` at a time, in list order. With a wait a camera keeps its
// turn until it is back (or its wait has ended), so that the next one starts only then.
void FleetRun::WriteInTurns(std::vector<FleetCamera*> written, DevicePoll& poll, size_t jobs) {
    // In the order the listing shows them, however they were named.
    std::stable_sort(
        written.begin(), written.end(),
        [](const FleetCamera* a, const FleetCamera* b) { return a->position < b->position; });
    const std::optional<int> waitSeconds = settings_.waitSeconds;
    std::vector<FleetCamera*> writing, waiting;
    size_t next = 0;
    for (;;) {
        const bool interrupted = SignalDeferral::Pending() != 0;
        while (!interrupted && next < written.size() && writing.size() + waiting.size() < jobs) {
            FleetCamera* camera = written[next++];
            Start(*camera);
            if (camera->ended)
                Conclude(*camera);
            else
                writing.push_back(camera);
        }
        const auto now = Clock::now();
        for (auto it = writing.begin(); it != writing.end();) {
            FleetCamera* camera = *it;
            if (!camera->run->Supervise(std::chrono::milliseconds(0))) {
                ++it;
                continue;
            }
            camera->ended = true;
            camera->end = now;
            it = writing.erase(it);
            Conclude(*camera);
            if (camera->outcome != FleetOutcome::Success || !waitSeconds) continue;
            if (interrupted) {
                camera->notWaited = true;
                continue;
            }
            camera->wait.tag = camera->index;
            camera->wait.id = camera->listed.id;
            camera->wait.device = camera->device.get();
            observer_.OnWaiting({camera});
            BeginReturn(camera->wait, *waitSeconds);
            waiting.push_back(camera);
        }
        if (poll.Due(!waiting.empty())) {
            std::vector<CameraReturn*> returns;
            for (FleetCamera* camera : waiting) returns.push_back(&camera->wait);
            if (interrupted) InterruptReturns(returns);
            LookForReturns(settings_.list(), returns,
                           [this](const CameraReturn& wait) { DroppedOff(wait); });
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!(*it)->wait.done()) {
                    ++it;
                    continue;
                }
                Verify(**it);
                it = waiting.erase(it);
            }
        }
        if (writing.empty() && waiting.empty() && (interrupted || next == written.size())) break;
        observer_.OnTick(*this);
        if (!writing.empty())
            writing.front()->run->Supervise(kTick);
        else
            poll.Pause(kTick);
    }
    observer_.OnDisplayEnded(*this);
    // Cameras that an interruption kept from their turn.
    for (size_t i = next; i < written.size(); ++i) {
        written[i]->outcome = FleetOutcome::Failure;
        written[i]->notWritten = true;
    }
}

bool FleetRun::Write() {
    std::vector<FleetCamera*> written;
    for (FleetCamera& camera : cameras_)
        if (camera.outcome == FleetOutcome::Pending && !camera.idleWait) written.push_back(&camera);
    if (!WriteThese(written)) return false;
    // The cameras that were in use, once the others are written.
    const std::vector<FleetCamera*> freed = EndIdleWait();
    return freed.empty() || WriteThese(freed);
}

bool FleetRun::WriteThese(const std::vector<FleetCamera*>& written) {
    // Made before the uploads so that a quick drop-off is not missed.
    std::unique_ptr<HotplugMonitor> monitor =
        settings_.waitSeconds && !written.empty() && settings_.newMonitor ? settings_.newMonitor()
                                                                          : nullptr;
    DevicePoll poll(monitor.get());
    if (!inTurns_) {
        if (!WriteAllAtOnce(written, poll)) return false;
    } else {
        WriteInTurns(written, poll, settings_.jobs);
    }
    // Each camera's result is final from here on.
    for (const FleetCamera* camera : written)
        if (camera->begun) Record(*camera);
    return true;
}

// Appends the camera's write to the history.
void FleetRun::Record(const FleetCamera& camera) {
    HistoryEntry entry;
    entry.id = camera.listed.id.port;
    entry.node = camera.node();
    entry.name = camera.listed.name;
    entry.serial = camera.listed.id.serial;
    entry.before = camera.before;
    entry.after = camera.after;
    const ImageBytes& image = settings_.image;
    const std::optional<FleetPackage>& package = settings_.package;
    RecordImage(entry, package ? package->imageName : settings_.filePath,
                image ? image->data() : nullptr, image ? image->size() : 0,
                UploadProtocolName(settings_.protocol));
    if (package)
        RecordPackage(entry, package->file, package->manifest.id, package->manifest.version,
                      package->signedBy);
    RecordOutcome(entry, settings_.program, FleetOutcomeName(camera.outcome), camera.status,
                  camera.seconds);
    std::string error;
    const History history = settings_.history ? *settings_.history : History::ForUser();
    if (!history.Append(std::move(entry), &error)) observer_.OnRecordFailed(camera, error);
}

}  // namespace camflash
