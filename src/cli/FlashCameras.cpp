// flash on one camera or several at once (one camera is a list of one): the fleet run writes,
// waits, verifies and records; this is what camflash shows of it: the lines on the way, the
// progress bars, the table and the JSON document.
#include "cli/FlashCameras.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliRunReport.h"
#include "cli/FirmwareInput.h"
#include "cli/FlashResult.h"
#include "device/CameraName.h"
#include "device/UsbId.h"
#include "upgrade/FleetRun.h"
#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/VersionText.h"

namespace camflash {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarNameWidth = 24;  // characters of a camera's name beside its bar

// At most `width` characters of UTF-8 `text`, the last one "~" when it was cut.
std::string Shorten(const std::string& text, size_t width) {
    if (width == 0 || CountCharacters(text) <= width) return text;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters == width) return text.substr(0, i) + "~";
    }
    return text;
}

std::string Plural(size_t count) {
    return std::to_string(count) + (count == 1 ? " camera" : " cameras");
}

// The terminal's side of a fleet run: each camera's lines (prefixed "NODE: " with several
// cameras), its bar, and the message its JSON entry and the table's row carry.
class FlashDisplay : public FleetObserver {
  public:
    FlashDisplay(CliSession& s, const FlashOptions& options, size_t cameras, bool single,
                 std::string requiredVersion)
        : s_(s),
          options_(options),
          console_(s.console()),
          single_(single),
          requiredVersion_(std::move(requiredVersion)),
          messages_(cameras) {
        for (size_t i = 0; i < cameras; ++i) reports_.push_back(nullptr);
    }

    // The exit code that ended the run early (a single camera's refusal).
    int code() const { return code_; }
    const std::string& message(size_t index) const { return messages_.at(index); }

    std::string Label(const FleetCamera& camera) const {
        return single_ ? std::string() : camera.node() + ": ";
    }

    // Before the run: the reports that draw each camera's bar and status lines.
    void Attach(const FleetCamera& camera) {
        const std::string label = Label(camera);
        CliSession* s = &s_;
        CliConsole* console = &console_;
        reports_.at(camera.index) = std::make_unique<CliRunReport>(
            console_, single_ ? std::string() : camera.node(),
            [s, console, label](int stringId) { console->Say(label + s->Text(stringId)); });
    }

    void OnPrepared(const FleetCamera& c) override {
        std::string& message = messages_.at(c.index);
        switch (c.outcome) {
            case FleetOutcome::NotOpened:
                message = OpenFailureText(c.node(), c.refusal);
                if (single_) {
                    code_ = console_.Fail(kExitNoDevice, message);
                    return;
                }
                break;
            case FleetOutcome::Busy:
                message = StatusMessage(c.refusal);
                if (single_) {
                    code_ = console_.Fail(kExitFailed, c.node() + ": " + message);
                    return;
                }
                break;
            case FleetOutcome::InUse:
                message = "the camera is in use by another program (in a call?); not written " +
                          std::string(options_.waitIdle ? "(it stayed in use)"
                                                        : "(--wait-idle=S waits for it, "
                                                          "--ignore-in-use writes it anyway)");
                if (single_) {
                    // A result, not an error: the camera was there and is left as it was.
                    console_.Note("camflash: " + c.node() + ": " + message);
                    JsonValue entry = CliSession::EntryJson(c.position, c.listed);
                    entry.Set("file", options_.file);
                    AddFlashResult(entry, c, message, UploadProtocolName(options_.protocol), false);
                    console_.document() = std::move(entry);
                    code_ = kExitFailed;
                    return;
                }
                break;
            case FleetOutcome::Skipped:
                message = c.fit == PackageFit::OtherModel
                              ? c.reason + " (" +
                                    UsbIdText(c.listed.id.vendorId, c.listed.id.productId) +
                                    "); skipped"
                          : c.fit ? c.reason + "; skipped"
                                  : "no main extension unit: not a camera this tool can write; "
                                    "skipped";
                break;
            case FleetOutcome::Current:
                message = "already runs V" + c.before->usb +
                          "; not written (--reinstall writes it anyway)";
                break;
            case FleetOutcome::Newer:
                message = "runs V" + c.before->usb + ", newer than the package's release V" +
                          WithoutV(*options_.expectVersion) +
                          "; not written (--allow-older writes it anyway)";
                break;
            case FleetOutcome::UnmetRequirement:
                message = (c.before->usb == "-" ? std::string("did not tell its USB version")
                                                : "runs V" + c.before->usb) +
                          ", the package requires at least V" + requiredVersion_ + "; not written";
                break;
            default:
                return;
        }
        console_.Note("camflash: " + CliSession::EntryText(c.position, c.listed) + ": " + message);
    }

    void OnWaitingIdle(const std::vector<const FleetCamera*>& cameras) override {
        const std::string seconds = std::to_string(*options_.waitIdle);
        for (const FleetCamera* c : cameras)
            console_.Note("camflash: " + CliSession::EntryText(c->position, c->listed) +
                          ": in use by another program; waiting up to " + seconds +
                          " s for it to become free");
    }
    void OnIdle(const FleetCamera& c) override {
        console_.Note("camflash: " + CliSession::EntryText(c.position, c.listed) +
                      ": no longer in use; going ahead");
    }

    void OnProgress(const FleetCamera& c, const UpgradeProgress& progress) override {
        reports_.at(c.index)->OnProgress(progress);
    }
    void OnReport(const FleetCamera& c, const UpgradeReport& report) override {
        reports_.at(c.index)->OnReport(report);
    }

    void OnTick(const FleetRun& run) override {
        if (single_) {
            for (const FleetCamera& c : run.cameras())
                if (c.phase() == FleetPhase::Writing) reports_.at(c.index)->progress().Redraw();
            return;
        }
        const auto now = Clock::now();
        if (!console_.stderrIsTerminal() || now - lastRedraw_ < kRedrawInterval) return;
        lastRedraw_ = now;
        std::vector<std::string> lines;
        for (const FleetCamera& c : run.cameras()) {
            // All at once the display shows the writes that started; in turns, every camera
            // whose turn has come, with the state of its wait.
            const FleetPhase phase = c.phase();
            if (phase == FleetPhase::Idle || (!run.inTurns() && c.noThread)) continue;
            const std::string bar = reports_.at(c.index)->progress().Line();
            const std::string state = !run.inTurns() ? (bar.empty() ? "starting" : bar)
                                      : phase == FleetPhase::Returned ? "done"
                                      : phase == FleetPhase::Written  ? "waiting for it to restart"
                                      : bar.empty()                   ? "starting"
                                                                      : bar;
            lines.push_back(c.node() + " " + Shorten(c.listed.name, kBarNameWidth) + "  " + state);
        }
        console_.ProgressLines(lines);
    }

    void OnDisplayEnded(const FleetRun& run) override {
        if (!single_) {
            console_.ProgressLines({});
            return;
        }
        for (const FleetCamera& c : run.cameras())
            if (c.begun) reports_.at(c.index)->progress().Finish();
    }

    void OnWritten(const FleetCamera& c, const UpgradeOutcome&) override {
        std::string& message = messages_.at(c.index);
        if (c.noThread) {
            const std::string why = "no thread could be made for the upload; nothing was sent";
            if (single_) {
                code_ = console_.Fail(kExitFailed, "flashing failed: " + why);
                return;
            }
            message = why;
            console_.Note("camflash: " + c.node() + ": flashing failed: " + why);
            return;
        }
        if (c.outcome == FleetOutcome::Success) {
            if (single_)
                console_.Say("flashed " + std::to_string(c.bytes) + " bytes with the " +
                             UploadProtocolName(options_.protocol) + " protocol");
            return;
        }
        const std::string label = Label(c);
        const std::string note = "camflash: " + label;
        if (c.timedOut) {
            const std::string why = "the camera reported no outcome within " +
                                    std::to_string(kFlashStatusPollLimit.count()) + " s";
            if (!single_) message = why;
            console_.Note(note + why);
        }
        // Said once: by the worker's report, else here for a camera that left while polled.
        if (c.lost && !reports_.at(c.index)->deviceLostShown())
            console_.Say(label + s_.Text(kStringDeviceLost));
        if (!single_ && message.empty() && c.lost) message = "the camera was lost";
        console_.Note(note + "flashing failed (status " + std::to_string(c.status) + ", " +
                      std::to_string(c.bytes) + " bytes accepted)");
    }

    void OnWaiting(const std::vector<const FleetCamera*>& cameras) override {
        const std::string seconds = std::to_string(*options_.waitSeconds);
        if (inTurns_) {
            console_.Note("camflash: " + Label(*cameras.front()) + "waiting up to " + seconds +
                          " s for the camera to restart");
            return;
        }
        console_.Note("camflash: waiting up to " + seconds + " s for " +
                      (single_ ? std::string("the camera") : Plural(cameras.size())) +
                      " to restart");
    }

    void OnNotWaiting() override {
        console_.Note(std::string("camflash: not waiting for ") +
                      (single_ ? "the camera" : "the cameras") +
                      " to restart: the run was interrupted");
    }

    void OnDroppedOff(const FleetCamera& c) override {
        console_.Note("camflash: " + Label(c) +
                      "the camera has dropped off; waiting for it to return");
    }

    void OnReturned(const FleetCamera& c) override {
        const std::string label = Label(c);
        const CameraReturn& wait = c.wait;
        std::string& message = messages_.at(c.index);
        if (wait.back()) {
            console_.Say(label + "the camera is back as " + wait.backNode + ", USB version " +
                         (wait.after.usb == "-" ? "-" : "V" + wait.after.usb));
            if (c.outcome == FleetOutcome::WrongVersion) {
                message = "came back with V" + wait.after.usb + ", expected V" +
                          WithoutV(*options_.expectVersion);
                console_.Note("camflash: " + label + message);
            }
            return;
        }
        message = NotBackMessage(wait);
        console_.Note("camflash: " + label + message);
    }

    void OnRecordFailed(const FleetCamera&, const std::string& error) override {
        console_.Note("camflash: history: " + error);
    }

    // Whether the run writes in turns: its wait notes name each camera.
    void SetInTurns(bool inTurns) { inTurns_ = inTurns; }

  private:
    CliSession& s_;
    const FlashOptions& options_;
    CliConsole& console_;
    bool single_;
    std::string requiredVersion_;  // a package's required version
    bool inTurns_ = false;
    int code_ = CliSession::kContinue;
    std::vector<std::string> messages_;
    std::vector<std::unique_ptr<CliRunReport>> reports_;
    Clock::time_point lastRedraw_ = Clock::now() - kRedrawInterval;
};

std::string Column(const std::string& text, size_t width) {
    std::string cell = text;
    const size_t characters = CountCharacters(text);
    if (characters < width) cell.append(width - characters, ' ');
    return cell;
}

void PrintTable(CliConsole& console, const std::vector<FleetCamera>& cameras) {
    size_t nodeWidth = 4, nameWidth = 4, resultWidth = 7;
    for (const FleetCamera& c : cameras) {
        nodeWidth = std::max(nodeWidth, c.node().size());
        resultWidth = std::max(resultWidth, std::string(FleetOutcomeName(c.outcome)).size());
        nameWidth = std::max(nameWidth, std::min(CountCharacters(c.listed.name), size_t{32}));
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
    for (const FleetCamera& c : cameras) {
        // A camera that was never written has no status, bytes or time to show.
        const bool sent = c.begun && !c.noThread;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", c.seconds);
        row(std::to_string(c.position), c.node(), c.listed.name, FleetOutcomeName(c.outcome),
            sent ? std::to_string(c.status) : "-", sent ? std::to_string(c.bytes) : "-",
            sent ? seconds : "-");
    }
}

}  // namespace

int FlashCameras(CliSession& s, const FlashOptions& line, const ImageBytes& image,
                 const std::vector<size_t>& positions, bool confirmed,
                 const FirmwareFile* package) {
    CliConsole& console = s.console();
    const bool one = !line.Several();

    FleetSettings settings;
    settings.image = image;
    settings.filePath = line.file;
    if (package) {
        FleetPackage fleetPackage;
        fleetPackage.manifest = package->package.manifest;
        fleetPackage.file = line.file;
        fleetPackage.imageName = package->imageName;
        fleetPackage.signedBy = package->signedBy();
        settings.package = std::move(fleetPackage);
    }
    settings.allowOlder = line.allowOlder;
    settings.protocol = line.protocol;
    settings.single = one;
    settings.jobs = line.jobs ? static_cast<size_t>(*line.jobs) : 0;
    settings.waitSeconds = line.waitSeconds;
    settings.expectVersion = line.expectVersion;
    settings.reinstall = line.reinstall;
    settings.waitIdleSeconds = line.waitIdle;
    settings.ignoreInUse = line.ignoreInUse;
    settings.verdictLimit = kFlashStatusPollLimit;
    // The EEPROM writer announces itself on stdout (with --json stdout holds only the document).
    settings.infoStream = console.json() ? stderr : stdout;
    settings.newDevice = [&s, one](const FleetCamera& c) {
        return s.NewDevice(one ? "" : c.node() + ": ");
    };
    settings.list = [&s] {
        s.Rediscover();
        return s.table().entries;
    };
    settings.newMonitor = [&s] { return s.backend().CreateHotplugMonitor(); };
    std::vector<FleetCamera> cameras(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        cameras[i].position = positions[i];
        cameras[i].listed = s.table().entries[positions[i]];
    }
    FlashDisplay display(s, line, cameras.size(), one,
                         package ? package->package.manifest.requiresVersion : std::string());
    FleetRun run(std::move(settings), std::move(cameras), display);
    for (const FleetCamera& c : run.cameras()) display.Attach(c);
    if (!run.Prepare()) return display.code();

    std::string list;
    size_t toWrite = 0;
    for (const FleetCamera& c : run.cameras()) {
        if (c.outcome != FleetOutcome::Pending) continue;
        ++toWrite;
        list += std::string(list.empty() ? "" : ", ") + CliSession::EntryText(c.position, c.listed);
    }
    const auto ofAnotherModel = [](const FleetCamera& c) {
        return c.fit == PackageFit::OtherModel || c.fit == PackageFit::UnknownModel;
    };
    if (package && std::all_of(run.cameras().begin(), run.cameras().end(), ofAnotherModel))
        return console.Fail(kExitNoDevice,
                            std::string(one ? "the chosen camera is not" : "no chosen camera is") +
                                " of a model this package is for; nothing was sent");
    const bool anyWritable =
        std::any_of(run.cameras().begin(), run.cameras().end(),
                    [](const FleetCamera& c) { return c.outcome != FleetOutcome::Skipped; });
    if (!anyWritable)
        return console.Fail(kExitNoDevice, "none of the " + std::to_string(run.cameras().size()) +
                                               " cameras has the main extension unit; nothing "
                                               "was sent");

    const std::string protocol = UploadProtocolName(line.protocol);
    if (toWrite && !confirmed) {
        const std::string question =
            one ? "Write " + line.file + " to " + list + " (" + protocol + " protocol)?"
                : "Write " + line.file + " to " + Plural(toWrite) + " (" + protocol +
                      " protocol): " + list + "?";
        if (const int rc = s.Confirm(question, line.yes); rc != CliSession::kContinue) return rc;
    }
    display.SetInTurns(run.inTurns());
    if (!run.Write()) return display.code();

    JsonValue results = JsonValue::Array();
    bool refused = false, notBack = false;
    size_t good = 0, attempted = 0, succeeded = 0, current = 0, newer = 0, unmet = 0;
    size_t otherModel = 0;  // skipped because the package is not for them
    for (const FleetCamera& c : run.cameras()) {
        const FleetOutcome o = c.outcome;
        refused = refused || o == FleetOutcome::Failure || o == FleetOutcome::Busy ||
                  o == FleetOutcome::InUse || o == FleetOutcome::NotOpened ||
                  o == FleetOutcome::WrongVersion || o == FleetOutcome::UnmetRequirement;
        notBack = notBack || o == FleetOutcome::NotBack;
        if (o != FleetOutcome::Skipped) ++attempted;
        if (o == FleetOutcome::Success || o == FleetOutcome::Current || o == FleetOutcome::Newer)
            ++good;
        succeeded += o == FleetOutcome::Success;
        current += o == FleetOutcome::Current;
        newer += o == FleetOutcome::Newer;
        unmet += o == FleetOutcome::UnmetRequirement;
        otherModel += o == FleetOutcome::Skipped && c.fit && !WritesCamera(*c.fit);
        const std::string message =
            c.notWritten ? "not written: the run was interrupted" : display.message(c.index);
        JsonValue entry = CliSession::EntryJson(c.position, c.listed);
        if (one) entry.Set("file", line.file);
        AddFlashResult(entry, c, message, protocol, !one);
        if (one)
            console.document() = std::move(entry);
        else
            results.Push(std::move(entry));
    }
    const int code = refused ? kExitFailed : notBack ? kExitNotBack : kExitOk;
    const JsonValue packageJson = package ? PackageSummaryJson(line.file, *package) : JsonValue();
    if (one) {
        if (package) console.document().Set("package", packageJson);
        return code;
    }
    PrintTable(console, run.cameras());
    // Cameras that were not to be written (already current, newer, below the requirement) are
    // counted apart, not as writes that did not happen.
    const size_t leftAlone = current + newer + unmet;
    std::string apart;
    const auto add = [&apart](size_t count, const std::string& what) {
        if (count) apart += (apart.empty() ? "" : "; ") + std::to_string(count) + " " + what;
    };
    add(current, "already current");
    add(newer, "newer than the release");
    add(unmet, "below the package's requirement");
    // A room of several models: the others are named, so the count does not look short.
    const std::string others =
        otherModel ? "; " + Plural(otherModel) + " of another model skipped" : "";
    if (current == attempted)
        console.Say(Plural(current) + " already current, none written" + others);
    else if (leftAlone == attempted)
        console.Say("none written: " + apart + others);
    else
        console.Say("flashed " + std::to_string(succeeded) + " of " +
                    Plural(attempted - leftAlone) + " with the " + protocol + " protocol" +
                    (apart.empty() ? "" : "; " + apart) + others);
    const char* overall = good == attempted ? "success" : good ? "partial" : "failure";
    JsonValue doc = JsonValue::Object().Set("file", line.file);
    if (package) doc.Set("package", packageJson);
    doc.Set("results", std::move(results)).Set("result", overall);
    console.document() = std::move(doc);
    return code;
}

}  // namespace camflash
