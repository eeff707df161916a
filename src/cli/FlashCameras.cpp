// flash on one camera or several at once (one camera is a list of one): each camera gets a
// device object, a write lock and a run of its own, and all of them get the same checked bytes.
// A camera that fails, is busy or lacks the main extension unit never stops the others.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/CameraReturns.h"
#include "cli/CliRunReport.h"
#include "cli/Commands.h"
#include "cli/FlashResult.h"
#include "crypto/Digest.h"
#include "device/HotplugMonitor.h"
#include "history/History.h"
#include "platform/SignalDeferral.h"
#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRun.h"

#ifndef CAMFLASH_VERSION
#define CAMFLASH_VERSION "unknown"
#endif

namespace camflash {

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks for workers that have ended (and so how exact the seconds
// of each camera are), and how often it redraws the bars.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarNameWidth = 24;  // characters of a camera's name beside its bar
// How often cameras waited for are looked for when no hot-plug event says that something
// changed.
constexpr auto kLookInterval = std::chrono::milliseconds(200);

using Outcome = FlashOutcome;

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
    std::string label;  // "NODE: " before its lines with several cameras, "" with one
    std::unique_ptr<CaptureVideo> device;
    std::shared_ptr<CliRunReport> report;
    // Declared last, so destroyed first: its destructor waits for the worker, which uses the
    // members above.
    std::unique_ptr<UpgradeRun> run;

    FlashResult result;
    Clock::time_point start, end;
    bool begun = false;  // its write was started
    bool ended = false;
    CameraReturn wait;

    const std::string& node() const { return listed.id.node; }
    double seconds() const {
        return ended ? std::chrono::duration<double>(end - start).count() : 0.0;
    }
};

// The camera's line in the progress display of several cameras: node, name and `state`.
std::string ProgressLine(const CameraRun& run, const std::string& state) {
    return run.node() + " " + Shorten(run.listed.name, kBarNameWidth) + "  " + state;
}

// A written camera whose wait an interruption kept from starting.
JsonValue NotWaitedFor() {
    return JsonValue::Object()
        .Set("result", "not back")
        .Set("message", "not waited for: interrupted");
}

// What the wait for a written camera starts from.
CameraReturn* ReturnOf(CameraRun& run) {
    run.wait.id = run.listed.id;
    run.wait.device = run.device.get();
    run.wait.label = run.label;
    return &run.wait;
}

// Opens and locks the camera, makes sure that it has the main extension unit (several cameras)
// and reads its versions when they will be compared (--wait, --expect-version). On a refusal,
// or when the camera already runs the expected version, it keeps its outcome and is closed.
// With one camera a refusal ends the run (its exit code); else kContinue.
int Prepare(CliSession& s, CameraRun& run, bool one) {
    CliConsole& console = s.console();
    const CommandLine& line = s.line();
    run.device = s.NewDevice(run.label.empty() ? "" : run.node() + ": ");
    const Status opened = run.device->OpenDevice(&run.listed.id);
    if (opened < 0) {
        if (one) return console.Fail(kExitNoDevice, OpenFailureText(run.node(), opened));
        run.result.outcome = Outcome::NotOpened;
        run.result.message = OpenFailureText(run.node(), opened);
    } else if (const Status locked = run.device->LockWrites(); locked < 0) {
        run.device->CloseDevice();
        if (one) return console.Fail(kExitFailed, run.node() + ": " + StatusMessage(locked));
        run.result.outcome = Outcome::Busy;
        run.result.message = StatusMessage(locked);
    } else {
        run.device->deviceName = run.listed.name;
        // A harmless read: a camera without the unit answers it with "unit not found". Any
        // other refusal is left to the write, which reports it as it would for one camera.
        DeviceInfo info;
        if (!one &&
            run.device->ReadDeviceInfo(&info) == StatusFromDeviceError(DeviceError::UnitNotFound)) {
            run.result.outcome = Outcome::Skipped;
            run.result.message =
                "no main extension unit: not a camera this tool can write; skipped";
        } else {
            // Read for the record and the result, and compared with --expect-version.
            run.result.before = ReadVersions(*run.device);
            if (line.expectVersion && !line.reinstall &&
                SameVersion(run.result.before->usb, *line.expectVersion)) {
                run.result.outcome = Outcome::Current;
                run.result.message = "already runs V" + run.result.before->usb +
                                     "; not written (--reinstall writes it anyway)";
            }
        }
    }
    if (run.result.outcome == Outcome::Pending) return CliSession::kContinue;
    run.device->CloseDevice();
    console.Note("camflash: " + CliSession::EntryText(run.position, run.listed) + ": " +
                 run.result.message);
    return CliSession::kContinue;
}

void Start(CliSession& s, CameraRun& run, const ImageBytes& image, bool one) {
    CliConsole& console = s.console();
    const std::string label = run.label;
    run.report = std::make_shared<CliRunReport>(
        console, one ? std::string() : run.node(),
        [&s, &console, label](int stringId) { console.Say(label + s.Text(stringId)); });
    UpgradeRunSettings settings;
    settings.filePath = s.line().file;
    settings.image = image;
    settings.device = run.device.get();
    settings.UpgradeMode = UpgradeModeFor(s.line().protocol);
    // The EEPROM writer announces itself on stdout (with --json stdout holds only the
    // document); with several cameras its line names no camera and would cut through the bars,
    // and the status texts say the same per camera.
    settings.infoStream = !one ? nullptr : console.json() ? stderr : stdout;
    settings.verdictLimit = kFlashStatusPollLimit;
    run.run = std::make_unique<UpgradeRun>(std::move(settings), run.report);
    run.start = Clock::now();
    run.begun = true;
    if (!run.run->Start()) {
        run.ended = true;
        run.end = run.start;
    }
}

// Looks after the running writes until all have ended, and redraws the progress display.
void Supervise(CliSession& s, std::vector<CameraRun*>& written, bool one) {
    CliConsole& console = s.console();
    auto lastRedraw = Clock::now() - kRedrawInterval;
    for (;;) {
        CameraRun* waitOn = nullptr;
        const auto now = Clock::now();
        for (CameraRun* run : written) {
            if (run->ended) continue;
            if (run->run->Supervise(std::chrono::milliseconds(0))) {
                run->ended = true;
                run->end = now;
                continue;
            }
            if (!waitOn) waitOn = run;
        }
        if (!waitOn) break;
        if (one) {
            waitOn->report->progress().Redraw();
        } else if (console.stderrIsTerminal() && now - lastRedraw >= kRedrawInterval) {
            lastRedraw = now;
            std::vector<std::string> lines;
            for (const CameraRun* run : written) {
                const std::string bar = run->report->progress().Line();
                lines.push_back(ProgressLine(*run, bar.empty() ? std::string("starting") : bar));
            }
            console.ProgressLines(lines);
        }
        waitOn->run->Supervise(one ? kRedrawInterval : kTick);
    }
    if (one) {
        for (CameraRun* run : written) run->report->progress().Finish();
    } else {
        console.ProgressLines({});
    }
}

// The outcome of one camera's write, with its messages. With one camera a worker that could
// not start ends the run (its exit code); else kContinue.
int Conclude(CliSession& s, CameraRun& run, bool one) {
    CliConsole& console = s.console();
    const UpgradeOutcome outcome = run.run->Finish();
    run.result.status = outcome.status;
    run.result.bytes = outcome.bytes;
    run.result.seconds = run.seconds();
    if (!outcome.started) {
        const std::string why = "no thread could be made for the upload; nothing was sent";
        if (one) return console.Fail(kExitFailed, "flashing failed: " + why);
        run.result.outcome = Outcome::Failure;
        run.result.message = why;
        console.Note("camflash: " + run.node() + ": flashing failed: " + why);
        return CliSession::kContinue;
    }
    if (outcome.result == UpgradeResult::Success) {
        run.result.outcome = Outcome::Success;
        return CliSession::kContinue;
    }
    run.result.outcome = Outcome::Failure;
    const std::string note = "camflash: " + run.label;
    if (outcome.timedOut) {
        const std::string why = "the camera reported no outcome within " +
                                std::to_string(kFlashStatusPollLimit.count()) + " s";
        if (!one) run.result.message = why;
        console.Note(note + why);
    }
    // Said once: by the worker's report, else here for a camera that left while polled.
    if (!run.device->IsOpen() && !run.report->deviceLostShown())
        console.Say(run.label + s.Text(kStringDeviceLost));
    if (!one && run.result.message.empty() && !run.device->IsOpen())
        run.result.message = "the camera was lost";
    console.Note(note + "flashing failed (status " + std::to_string(run.result.status) + ", " +
                 std::to_string(run.result.bytes) + " bytes accepted)");
    return CliSession::kContinue;
}

// After the wait: back (verified against --expect-version) or not back.
void Verify(CliSession& s, CameraRun& run) {
    CliConsole& console = s.console();
    const CameraReturn& wait = run.wait;
    FlashResult& result = run.result;
    JsonValue json = JsonValue::Object().Set("result", wait.back ? "back" : "not back");
    if (wait.back) {
        console.Say(run.label + "the camera is back as " + wait.backNode + ", USB version " +
                    (wait.after.usb == "-" ? "-" : "V" + wait.after.usb));
        json.Set("node", wait.backNode).Set("usbVersion", wait.after.usb);
        result.after = wait.after;
        const auto& expected = s.line().expectVersion;
        if (expected && !SameVersion(wait.after.usb, *expected)) {
            result.outcome = Outcome::WrongVersion;
            std::string want = *expected;
            if (!want.empty() && (want[0] == 'v' || want[0] == 'V')) want.erase(0, 1);
            result.message = "came back with V" + wait.after.usb + ", expected V" + want;
            console.Note("camflash: " + run.label + result.message);
        }
    } else {
        console.Note("camflash: " + run.label + wait.message);
        json.Set("message", wait.message);
        result.outcome = Outcome::NotBack;
        result.message = "written; the camera did not come back within " +
                         std::to_string(*s.line().waitSeconds) + " s: check it before trying again";
    }
    result.wait = std::move(json);
}

// Appends the camera's write to the history. A history that cannot be written is reported and
// changes nothing else: the write itself has happened either way.
void Record(CliSession& s, const CameraRun& run, const std::vector<uint8_t>& image,
            const std::string& sha256) {
    HistoryEntry entry;
    entry.program = "camflash";
    entry.programVersion = CAMFLASH_VERSION;
    entry.id = run.listed.id.port;
    entry.node = run.node();
    entry.name = run.listed.name;
    entry.serial = run.listed.id.serial;
    entry.before = run.result.before;
    entry.after = run.result.after;
    entry.file = FileNameOf(s.line().file);
    entry.size = image.size();
    entry.sha256 = sha256;
    entry.protocol = ProtocolName(s.line().protocol);
    entry.result = FlashOutcomeName(run.result.outcome);
    entry.status = run.result.status;
    entry.seconds = run.result.seconds;
    std::string error;
    if (!History::ForUser().Append(std::move(entry), &error))
        s.console().Note("camflash: history: " + error);
}

// Writes every camera at once, then waits for those written. With one camera a refusal ends
// the run (its exit code); else kContinue.
int WriteAllAtOnce(CliSession& s, const std::vector<CameraRun*>& written, const ImageBytes& image,
                   HotplugMonitor* monitor, bool one) {
    CliConsole& console = s.console();
    const CommandLine& line = s.line();
    const std::string protocol = ProtocolName(line.protocol);
    std::vector<CameraRun*> started;
    for (CameraRun* run : written) {
        Start(s, *run, image, one);
        if (!run->ended) started.push_back(run);
    }
    Supervise(s, started, one);
    for (CameraRun* run : written)
        if (const int rc = Conclude(s, *run, one); rc != CliSession::kContinue) return rc;

    std::vector<CameraReturn*> flashed;
    for (CameraRun* run : written) {
        if (run->result.outcome != Outcome::Success) continue;
        flashed.push_back(ReturnOf(*run));
    }
    if (one && !written.empty() && written.front()->result.outcome == Outcome::Success)
        console.Say("flashed " + std::to_string(written.front()->result.bytes) +
                    " bytes with the " + protocol + " protocol");
    const std::string cameras = one ? "the camera" : "the cameras";
    if (!flashed.empty() && line.waitSeconds) {
        if (SignalDeferral::Pending() != 0) {
            console.Note("camflash: not waiting for " + cameras +
                         " to restart: the run was "
                         "interrupted");
            for (CameraRun* run : written)
                if (run->result.outcome == Outcome::Success && !one)
                    run->result.wait = NotWaitedFor();
        } else {
            const int seconds = *line.waitSeconds;
            console.Note("camflash: waiting up to " + std::to_string(seconds) + " s for " +
                         (one ? cameras
                              : std::to_string(flashed.size()) +
                                    (flashed.size() == 1 ? " camera" : " cameras")) +
                         " to restart");
            WaitForReturns(s, flashed, monitor, seconds);
            for (CameraRun* run : written)
                if (run->result.outcome == Outcome::Success) Verify(s, *run);
        }
    }

    return CliSession::kContinue;
}

// Writes several cameras at most `jobs` at a time, in list order. With --wait a camera keeps its
// turn until it is back (or its wait has ended), so that the next one starts only then.
void WriteInTurns(CliSession& s, std::vector<CameraRun*> written, const ImageBytes& image,
                  HotplugMonitor* monitor, size_t jobs) {
    // In the order `list` shows them, however they were named.
    std::stable_sort(written.begin(), written.end(), [](const CameraRun* a, const CameraRun* b) {
        return a->position < b->position;
    });
    CliConsole& console = s.console();
    const std::optional<int> waitSeconds = s.line().waitSeconds;
    std::vector<CameraRun*> writing, waiting, shown;
    size_t next = 0;
    auto lastRedraw = Clock::now() - kRedrawInterval;
    auto lastLook = Clock::now() - kLookInterval;
    for (;;) {
        const bool interrupted = SignalDeferral::Pending() != 0;
        while (!interrupted && next < written.size() && writing.size() + waiting.size() < jobs) {
            CameraRun* run = written[next++];
            Start(s, *run, image, false);
            shown.push_back(run);
            if (run->ended)
                Conclude(s, *run, false);
            else
                writing.push_back(run);
        }
        const auto now = Clock::now();
        for (auto it = writing.begin(); it != writing.end();) {
            CameraRun* run = *it;
            if (!run->run->Supervise(std::chrono::milliseconds(0))) {
                ++it;
                continue;
            }
            run->ended = true;
            run->end = now;
            it = writing.erase(it);
            Conclude(s, *run, false);
            if (run->result.outcome != Outcome::Success || !waitSeconds) continue;
            if (interrupted) {
                run->result.wait = NotWaitedFor();
                continue;
            }
            ReturnOf(*run);
            console.Note("camflash: " + run->label + "waiting up to " +
                         std::to_string(*waitSeconds) + " s for the camera to restart");
            BeginReturn(run->wait, *waitSeconds);
            waiting.push_back(run);
        }
        const bool events = monitor && monitor->Wait(0) && (monitor->ReadEvents(), true);
        if (!waiting.empty() && (events || now - lastLook >= kLookInterval)) {
            lastLook = now;
            std::vector<CameraReturn*> returns;
            for (CameraRun* run : waiting) returns.push_back(&run->wait);
            if (interrupted)
                for (CameraReturn* c : returns)
                    if (!c->done) {
                        c->done = true;
                        c->message = "stopped waiting: the run was interrupted";
                    }
            LookForReturns(s, returns);
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!(*it)->wait.done) {
                    ++it;
                    continue;
                }
                Verify(s, **it);
                it = waiting.erase(it);
            }
        }
        if (writing.empty() && waiting.empty() && (interrupted || next == written.size())) break;
        if (console.stderrIsTerminal() && now - lastRedraw >= kRedrawInterval) {
            lastRedraw = now;
            std::vector<std::string> lines;
            for (const CameraRun* run : shown) {
                const std::string bar = run->report->progress().Line();
                const std::string state = run->wait.done ? "done"
                                          : run->ended   ? "waiting for it to restart"
                                          : bar.empty()  ? "starting"
                                                         : bar;
                lines.push_back(ProgressLine(*run, state));
            }
            console.ProgressLines(lines);
        }
        if (!writing.empty())
            writing.front()->run->Supervise(kTick);
        else if (monitor)
            monitor->Wait(static_cast<int>(kTick.count()));
        else
            std::this_thread::sleep_for(kTick);
    }
    console.ProgressLines({});
    // Cameras that an interruption kept from their turn.
    for (size_t i = next; i < written.size(); ++i) {
        written[i]->result.outcome = Outcome::Failure;
        written[i]->result.message = "not written: the run was interrupted";
    }
}

std::string Column(const std::string& text, size_t width) {
    std::string cell = text;
    const size_t characters = CharacterCount(text);
    if (characters < width) cell.append(width - characters, ' ');
    return cell;
}

void PrintTable(CliConsole& console, const std::vector<CameraRun>& runs) {
    size_t nodeWidth = 4, nameWidth = 4, resultWidth = 7;
    for (const CameraRun& run : runs) {
        nodeWidth = std::max(nodeWidth, run.node().size());
        resultWidth =
            std::max(resultWidth, std::string(FlashOutcomeName(run.result.outcome)).size());
        nameWidth = std::max(nameWidth, std::min(CharacterCount(run.listed.name), size_t{32}));
    }
    auto row = [&](const std::string& index, const std::string& node, const std::string& name,
                   const std::string& result, const std::string& status, const std::string& bytes,
                   const std::string& seconds) {
        std::string line = Column(index, 5) + " " + Column(node, nodeWidth) + "  " +
                           Column(Shorten(name, 32), nameWidth) + "  " +
                           Column(result, resultWidth) + "  " + Column(status, 6) + "  " +
                           Column(bytes, 8) + "  " + seconds;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        console.Print(line);
    };
    row("INDEX", "NODE", "NAME", "RESULT", "STATUS", "BYTES", "SECONDS");
    for (const CameraRun& run : runs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", run.seconds());
        row(std::to_string(run.position), run.node(), run.listed.name,
            FlashOutcomeName(run.result.outcome), std::to_string(run.result.status),
            std::to_string(run.result.bytes), seconds);
    }
}

}  // namespace

int RunFlashCameras(CliSession& s, const ImageBytes& image, const std::vector<size_t>& positions,
                    bool confirmed) {
    CliConsole& console = s.console();
    const CommandLine& line = s.line();
    const bool one = !FlashesSeveral(line);
    std::vector<CameraRun> runs(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        runs[i].position = positions[i];
        runs[i].listed = s.table().entries[positions[i]];
        runs[i].label = one ? "" : runs[i].node() + ": ";
        if (const int rc = Prepare(s, runs[i], one); rc != CliSession::kContinue) return rc;
    }
    std::vector<CameraRun*> written;
    std::string list;
    for (CameraRun& run : runs) {
        if (run.result.outcome != Outcome::Pending) continue;
        written.push_back(&run);
        list +=
            std::string(list.empty() ? "" : ", ") + CliSession::EntryText(run.position, run.listed);
    }
    const bool anyWritable = std::any_of(runs.begin(), runs.end(), [](const CameraRun& r) {
        return r.result.outcome != Outcome::Skipped;
    });
    if (!anyWritable)
        return console.Fail(kExitNoDevice, "none of the " + std::to_string(runs.size()) +
                                               " cameras has the main extension unit; nothing "
                                               "was sent");

    const std::string protocol = ProtocolName(line.protocol);
    if (!written.empty() && !confirmed) {
        const std::string question =
            one ? "Write " + line.file + " to " + list + " (" + protocol + " protocol)?"
                : "Write " + line.file + " to " + std::to_string(written.size()) +
                      (written.size() == 1 ? " camera" : " cameras") + " (" + protocol +
                      " protocol): " + list + "?";
        if (const int rc = s.Confirm(question); rc != CliSession::kContinue) return rc;
    }
    // Created before the uploads so that a quick drop-off is not missed.
    std::unique_ptr<HotplugMonitor> monitor =
        line.waitSeconds && !written.empty() ? s.backend().CreateHotplugMonitor() : nullptr;

    const size_t jobs = line.jobs ? static_cast<size_t>(*line.jobs) : written.size();
    if (one || jobs >= written.size()) {
        if (const int rc = WriteAllAtOnce(s, written, image, monitor.get(), one);
            rc != CliSession::kContinue)
            return rc;
    } else {
        WriteInTurns(s, written, image, monitor.get(), jobs);
    }

    // Each camera's result is final from here on.
    if (!written.empty()) {
        const std::string sha256 = Sha256::Of(image->data(), image->size());
        for (const CameraRun* run : written)
            if (run->begun) Record(s, *run, *image, sha256);
    }
    JsonValue results = JsonValue::Array();
    bool refused = false, notBack = false;
    size_t good = 0, attempted = 0;
    for (CameraRun& run : runs) {
        const FlashResult& r = run.result;
        refused = refused || r.outcome == Outcome::Failure || r.outcome == Outcome::Busy ||
                  r.outcome == Outcome::NotOpened || r.outcome == Outcome::WrongVersion;
        notBack = notBack || r.outcome == Outcome::NotBack;
        if (r.outcome != Outcome::Skipped) ++attempted;
        if (r.outcome == Outcome::Success || r.outcome == Outcome::Current) ++good;
        JsonValue entry = CliSession::EntryJson(run.position, run.listed);
        if (one) entry.Set("file", line.file);
        r.AddTo(entry, protocol, !one);
        if (one)
            console.document() = std::move(entry);
        else
            results.Push(std::move(entry));
    }
    const int code = refused ? kExitFailed : notBack ? kExitNotBack : kExitOk;
    if (one) return code;
    PrintTable(console, runs);
    size_t succeeded = 0;
    for (const CameraRun& run : runs) succeeded += run.result.outcome == Outcome::Success;
    console.Say("flashed " + std::to_string(succeeded) + " of " + std::to_string(attempted) +
                (attempted == 1 ? " camera" : " cameras") + " with the " + protocol + " protocol");
    const char* overall = good == attempted ? "success" : good ? "partial" : "failure";
    console.document() = JsonValue::Object()
                             .Set("file", line.file)
                             .Set("results", std::move(results))
                             .Set("result", overall);
    return code;
}

}  // namespace camflash
