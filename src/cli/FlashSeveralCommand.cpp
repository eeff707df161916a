// flash on several cameras at once: each camera gets a device object, a write lock and a worker
// of its own, and all of them get the same checked bytes. A camera that fails, is busy or lacks
// the main extension unit never stops the others.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliUpgradeSink.h"
#include "cli/Commands.h"
#include "cli/FlashProgress.h"
#include "platform/SignalDeferral.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash {

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks for workers that have ended (and so how exact the seconds
// of each camera are), and how often it redraws the bars.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarNameWidth = 24;  // characters of a camera's name beside its bar

enum class Outcome { Pending, Success, Failure, Busy, NotOpened, Skipped };

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success:
            return "success";
        case Outcome::Failure:
            return "failure";
        case Outcome::Busy:
            return "busy";
        case Outcome::NotOpened:
            return "error";
        case Outcome::Skipped:
            return "skipped";
        case Outcome::Pending:
            break;
    }
    return "failure";
}

size_t CharacterCount(const std::string& text) {
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return characters;
}

// At most `width` characters of UTF-8 `text`, the last one "~" when it was cut.
std::string Shorten(const std::string& text, size_t width) {
    if (width == 0 || CharacterCount(text) <= width) return text;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters == width) return text.substr(0, i) + "~";
    }
    return text;
}

// One camera of the run, from the open to the result.
struct CameraRun {
    // Where the camera was listed when the run began. The waits list the cameras again, which
    // renumbers the session's table: nothing here may look a camera up by position afterwards.
    size_t position = 0;
    DeviceEntry listed;
    DeviceIdentity id;
    std::string name;
    std::unique_ptr<CaptureVideo> device;
    std::unique_ptr<FlashProgress> progress;
    std::shared_ptr<UpgradeJob> job;
    std::shared_ptr<CliUpgradeSink> sink;
    // Declared last, so destroyed first: its destructor waits for the worker, which uses the
    // members above.
    std::unique_ptr<UpgradeRunner> runner;

    Outcome outcome = Outcome::Pending;
    std::string message;
    int32_t status = -1;
    uint64_t bytes = 0;
    Clock::time_point start, end;
    bool ended = false;
    bool timedOut = false;
    bool deviceLost = false;
    std::optional<Clock::time_point> pollDeadline;

    // --wait
    bool gone = false;
    bool back = false;
    std::set<std::string> presentWhileGone;
    std::string backNode;
    std::string usbVersion = "-";
    std::string waitMessage;

    const std::string& node() const { return id.node; }
    double seconds() const {
        return ended ? std::chrono::duration<double>(end - start).count() : 0.0;
    }
};

// Opens and locks the camera and makes sure that it has the main extension unit. On any refusal
// the camera keeps its outcome and message and stays closed.
void Prepare(CliSession& s, CameraRun& run) {
    CliConsole& console = s.console();
    run.device = s.NewDevice(run.node() + ": ");
    const Status opened = run.device->OpenDevice(&run.id);
    if (opened < 0) {
        run.outcome = Outcome::NotOpened;
        run.message = OpenFailureText(run.node(), opened);
    } else if (const Status locked = run.device->LockWrites(); locked < 0) {
        run.outcome = Outcome::Busy;
        run.message = StatusMessage(locked);
    } else {
        run.device->deviceName = run.name;
        // A harmless read: a camera without the unit answers it with "unit not found". Any
        // other refusal is left to the write, which reports it as it would for one camera.
        DeviceInfo info;
        if (run.device->ReadDeviceInfo(&info) == StatusFromDeviceError(DeviceError::UnitNotFound)) {
            run.outcome = Outcome::Skipped;
            run.message = "no main extension unit: not a camera this tool can write; skipped";
        }
    }
    if (run.outcome == Outcome::Pending) return;
    run.device->CloseDevice();
    console.Note("camflash: " + CliSession::EntryText(run.position, run.listed) + ": " +
                 run.message);
}

void Start(CliSession& s, CameraRun& run, const ImageBytes& image) {
    CliConsole& console = s.console();
    run.progress = std::make_unique<FlashProgress>(console, run.node());
    run.job = std::make_shared<UpgradeJob>();
    UpgradeJob& job = *run.job;
    job.filePath = s.line().file;
    job.image = image;
    job.device = run.device.get();
    job.UpgradeMode = UpgradeModeFor(s.line().protocol);
    FlashProgress* progress = run.progress.get();
    job.progressObserver = [progress](uint64_t sent, uint64_t total) {
        progress->OnBytes(sent, total);
    };
    // The EEPROM writer's line names no camera and would cut through the bars; the status
    // texts below say the same per camera.
    job.infoStream = nullptr;
    const std::string label = run.node() + ": ";
    run.sink = std::make_shared<CliUpgradeSink>(
        job.UpgradeMode, &job.stopRequested,
        [&s, &console, label](int stringId) { console.Say(label + s.Text(stringId)); });
    job.AttachSink(run.sink);
    run.start = Clock::now();
    run.runner = std::make_unique<UpgradeRunner>(run.job);
    if (!run.runner->started()) {
        job.Detach();
        run.ended = true;
        run.end = run.start;
        run.outcome = Outcome::Failure;
        run.message = "no thread could be made for the upload; nothing was sent";
        console.Note("camflash: " + run.node() + ": flashing failed: " + run.message);
    }
}

// Looks after the running workers until all have ended: bounds the status poll and stops a
// worker whose camera has left during it, as for one camera; redraws the bars.
void Supervise(CliSession& s, std::vector<CameraRun*>& written) {
    CliConsole& console = s.console();
    auto lastRedraw = Clock::now() - kRedrawInterval;
    for (;;) {
        CameraRun* waitOn = nullptr;
        const auto now = Clock::now();
        for (CameraRun* run : written) {
            if (run->ended) continue;
            if (!run->runner->running()) {
                run->ended = true;
                run->end = now;
                continue;
            }
            if (!waitOn) waitOn = run;
            FlashProgress& progress = *run->progress;
            if (!run->pollDeadline && progress.total() && progress.sent() >= progress.total())
                run->pollDeadline = now + kFlashStatusPollLimit;
            if (run->pollDeadline && !run->timedOut && now > *run->pollDeadline) {
                run->timedOut = true;
                run->job->stopRequested = 1;
            }
            if (run->pollDeadline && !run->deviceLost && !run->device->IsOpen()) {
                run->deviceLost = true;
                run->job->stopRequested = 1;
            }
        }
        if (!waitOn) break;
        if (console.stderrIsTerminal() && now - lastRedraw >= kRedrawInterval) {
            lastRedraw = now;
            std::vector<std::string> lines;
            for (const CameraRun* run : written) {
                const std::string bar = run->progress->Line();
                lines.push_back(run->node() + " " + Shorten(run->name, kBarNameWidth) + "  " +
                                (bar.empty() ? std::string("starting") : bar));
            }
            console.ProgressLines(lines);
        }
        waitOn->runner->WaitFor(kTick);
    }
    console.ProgressLines({});
}

void Conclude(CliSession& s, CameraRun& run) {
    CliConsole& console = s.console();
    run.job->Detach();
    run.runner->Wait();
    run.status = run.sink->lastStatus();
    run.bytes = run.progress->sent();
    if (run.outcome != Outcome::Pending) return;  // no worker started
    const bool success = run.status == static_cast<int32_t>(kUpgradeStatusSuccess) &&
                         !run.sink->sendFailed() && !run.sink->openFailed() &&
                         !run.sink->deviceLost() && !run.timedOut && !run.deviceLost;
    if (success) {
        run.outcome = Outcome::Success;
        return;
    }
    run.outcome = Outcome::Failure;
    if (run.timedOut) {
        run.message = "the camera reported no outcome within " +
                      std::to_string(kFlashStatusPollLimit.count()) + " s";
        console.Note("camflash: " + run.node() + ": " + run.message);
    }
    if (!run.device->IsOpen() && !run.sink->deviceLost())
        console.Say(run.node() + ": " + s.Text(kStringDeviceLost));
    if (run.message.empty() && !run.device->IsOpen()) run.message = "the camera was lost";
    console.Note("camflash: " + run.node() + ": flashing failed (status " +
                 std::to_string(run.status) + ", " + std::to_string(run.bytes) +
                 " bytes accepted)");
}

// Waits for every camera in `flashed` to drop off and come back, and reads its USB version, as
// for one camera. A returning camera is the same device, or one that was not listed while this
// camera was gone and that no other camera has claimed.
void WaitForReturns(CliSession& s, const std::vector<CameraRun*>& flashed, HotplugMonitor* monitor,
                    int seconds) {
    CliConsole& console = s.console();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (CameraRun* run : flashed) run->device->CloseDevice();
    for (;;) {
        s.Rediscover();
        const auto& entries = s.table().entries;
        std::set<std::string> claimed;
        for (const CameraRun* run : flashed)
            if (run->back) claimed.insert(run->backNode);
        bool allBack = true;
        for (CameraRun* run : flashed) {
            if (run->back) continue;
            allBack = false;
            if (!run->gone) {
                bool present = false;
                for (const DeviceEntry& e : entries) present = present || e.id == run->id;
                if (!present) {
                    run->gone = true;
                    for (const DeviceEntry& e : entries) run->presentWhileGone.insert(e.id.key);
                    console.Note("camflash: " + run->node() +
                                 ": the camera has dropped off; waiting for it to return");
                }
            }
            if (!run->gone) continue;
            // The same device first; else a newcomer that is none of the other cameras.
            const DeviceEntry* candidate = nullptr;
            for (const DeviceEntry& e : entries)
                if (e.id == run->id) candidate = &e;
            for (const DeviceEntry& e : entries) {
                if (candidate) break;
                const bool another = std::any_of(flashed.begin(), flashed.end(),
                                                 [&](const CameraRun* o) { return o->id == e.id; });
                if (!another && !run->presentWhileGone.count(e.id.key) && !claimed.count(e.id.node))
                    candidate = &e;
            }
            // A camera that has just arrived may need a moment before it answers.
            if (candidate && run->device->OpenDevice(&candidate->id) >= 0) {
                DeviceInfo info;
                if (run->device->ReadDeviceInfo(&info) >= 0) {
                    run->back = true;
                    run->backNode = candidate->id.node;
                    run->usbVersion = info.usbVersion;
                    claimed.insert(candidate->id.node);
                }
                run->device->CloseDevice();
            }
        }
        if (allBack) return;
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (SignalDeferral::Pending() != 0) {
            for (CameraRun* run : flashed)
                if (!run->back) run->waitMessage = "stopped waiting: the run was interrupted";
            return;
        }
        const int waitMs = static_cast<int>(std::min<long long>(
            200, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
        if (monitor) {
            if (monitor->Wait(waitMs)) monitor->ReadEvents();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
    const std::string within = " within " + std::to_string(seconds) + " s";
    for (CameraRun* run : flashed) {
        if (run->back) continue;
        run->waitMessage = !run->gone ? "the camera did not drop off" + within
                                      : "the camera did not come back" + within;
    }
}

std::string Column(const std::string& text, size_t width) {
    std::string cell = text;
    const size_t characters = CharacterCount(text);
    if (characters < width) cell.append(width - characters, ' ');
    return cell;
}

void PrintTable(CliConsole& console, const std::vector<CameraRun>& runs) {
    size_t nodeWidth = 4, nameWidth = 4;
    for (const CameraRun& run : runs) {
        nodeWidth = std::max(nodeWidth, run.node().size());
        nameWidth = std::max(nameWidth, std::min(CharacterCount(run.name), size_t{32}));
    }
    auto row = [&](const std::string& index, const std::string& node, const std::string& name,
                   const std::string& result, const std::string& status, const std::string& bytes,
                   const std::string& seconds) {
        std::string line = Column(index, 5) + " " + Column(node, nodeWidth) + "  " +
                           Column(Shorten(name, 32), nameWidth) + "  " + Column(result, 7) + "  " +
                           Column(status, 6) + "  " + Column(bytes, 8) + "  " + seconds;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        console.Print(line);
    };
    row("INDEX", "NODE", "NAME", "RESULT", "STATUS", "BYTES", "SECONDS");
    for (const CameraRun& run : runs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", run.seconds());
        row(std::to_string(run.position), run.node(), run.name, OutcomeName(run.outcome),
            std::to_string(run.status), std::to_string(run.bytes), seconds);
    }
}

}  // namespace

int RunFlashSeveral(CliSession& s, const ImageBytes& image) {
    CliConsole& console = s.console();
    std::vector<size_t> positions;
    if (const int rc = s.SelectSeveral(positions); rc != CliSession::kContinue) return rc;

    std::vector<CameraRun> runs(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        const DeviceEntry& entry = s.table().entries[positions[i]];
        runs[i].position = positions[i];
        runs[i].listed = entry;
        runs[i].id = entry.id;
        runs[i].name = entry.name;
        Prepare(s, runs[i]);
    }
    std::vector<CameraRun*> written;
    std::string list;
    for (CameraRun& run : runs) {
        if (run.outcome != Outcome::Pending) continue;
        written.push_back(&run);
        list +=
            std::string(list.empty() ? "" : ", ") + CliSession::EntryText(run.position, run.listed);
    }
    const bool anyRefused = std::any_of(runs.begin(), runs.end(), [](const CameraRun& r) {
        return r.outcome == Outcome::Busy || r.outcome == Outcome::NotOpened;
    });
    if (written.empty() && !anyRefused)
        return console.Fail(kExitNoDevice, "none of the " + std::to_string(runs.size()) +
                                               " cameras has the main extension unit; nothing "
                                               "was sent");

    const std::string protocol = ProtocolName(s.line().protocol);
    if (!written.empty()) {
        const std::string question = "Write " + s.line().file + " to " +
                                     std::to_string(written.size()) +
                                     (written.size() == 1 ? " camera" : " cameras") + " (" +
                                     protocol + " protocol): " + list + "?";
        if (const int rc = s.Confirm(question); rc != CliSession::kContinue) return rc;
    }
    // Created before the uploads so that a quick drop-off is not missed.
    std::unique_ptr<HotplugMonitor> monitor =
        s.line().waitSeconds && !written.empty() ? s.backend().CreateHotplugMonitor() : nullptr;

    std::vector<CameraRun*> started;
    for (CameraRun* run : written) {
        Start(s, *run, image);
        if (run->runner && run->runner->started()) started.push_back(run);
    }
    Supervise(s, started);
    for (CameraRun* run : written) Conclude(s, *run);

    std::vector<CameraRun*> flashed;
    for (CameraRun* run : written)
        if (run->outcome == Outcome::Success) flashed.push_back(run);
    if (!flashed.empty() && s.line().waitSeconds) {
        if (SignalDeferral::Pending() != 0) {
            console.Note(
                "camflash: not waiting for the cameras to restart: the run was interrupted");
            for (CameraRun* run : flashed) run->waitMessage = "not waited for: interrupted";
        } else {
            const int seconds = *s.line().waitSeconds;
            console.Note("camflash: waiting up to " + std::to_string(seconds) + " s for " +
                         std::to_string(flashed.size()) +
                         (flashed.size() == 1 ? " camera" : " cameras") + " to restart");
            WaitForReturns(s, flashed, monitor.get(), seconds);
        }
    }

    JsonValue results = JsonValue::Array();
    bool allGood = true;
    size_t succeeded = 0, attempted = 0;
    for (const CameraRun& run : runs) {
        JsonValue entry = CliSession::EntryJson(run.position, run.listed);
        entry.Set("result", OutcomeName(run.outcome))
            .Set("status", run.status)
            .Set("protocol", protocol)
            .Set("bytes", run.bytes)
            .Set("seconds", JsonValue::Decimal(run.seconds(), 3));
        if (!run.message.empty()) entry.Set("message", run.message);
        if (run.outcome != Outcome::Skipped) ++attempted;
        if (run.outcome == Outcome::Success) {
            ++succeeded;
            if (s.line().waitSeconds) {
                JsonValue wait = JsonValue::Object().Set("result", run.back ? "back" : "not back");
                if (run.back) {
                    console.Say(run.node() + ": the camera is back as " + run.backNode +
                                ", USB version " +
                                (run.usbVersion == "-" ? "-" : "V" + run.usbVersion));
                    wait.Set("node", run.backNode).Set("usbVersion", run.usbVersion);
                } else {
                    console.Note("camflash: " + run.node() + ": " + run.waitMessage);
                    wait.Set("message", run.waitMessage);
                    allGood = false;
                }
                entry.Set("wait", std::move(wait));
            }
        } else if (run.outcome != Outcome::Skipped) {
            allGood = false;
        }
        results.Push(std::move(entry));
    }
    PrintTable(console, runs);
    console.Say("flashed " + std::to_string(succeeded) + " of " + std::to_string(attempted) +
                (attempted == 1 ? " camera" : " cameras") + " with the " + protocol + " protocol");
    const char* overall = succeeded == attempted ? "success" : succeeded ? "partial" : "failure";
    console.document() = JsonValue::Object()
                             .Set("file", s.line().file)
                             .Set("results", std::move(results))
                             .Set("result", overall);
    return allGood ? kExitOk : kExitFailed;
}

}  // namespace camflash
