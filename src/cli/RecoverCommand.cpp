// recover: brings back a camera whose FX3 waits in its ROM bootloader. The image is checked
// whole, loaded into RAM chunk by chunk with a read-back of each, started, and once the camera
// is up at the same USB port, written into its EEPROM through flash's own path.
#include <cerrno>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/FirmwareInput.h"
#include "cli/FlashCameras.h"
#include "cli/FlashProgress.h"
#include "device/DeviceMatch.h"
#include "device/RecoveryBackend.h"
#include "fx3/BootImageReport.h"
#include "fx3/RamImage.h"
#include "platform/SignalDeferral.h"
#include "recovery/RecoveryRun.h"
#include "upgrade/ImageFile.h"

namespace camflash {

namespace {

// Ends the messages of load failures after which the camera is still attached. The case where it
// went away has its own text, because there the user has to plug it in again first.
constexpr const char* kStillInRecovery =
    "the camera is still in recovery; nothing was written to its EEPROM";

// One entry of the document's "steps" list. Callers add fields with further Set calls, so a step
// can carry its own details, such as the entry address or the list of problems.
JsonValue Step(const char* name, bool ok) {
    return JsonValue::Object().Set("step", name).Set("result", ok ? "success" : "failure");
}

// The one device of the recovery list that -d names (as every command reads a -d), or the
// only one.
int ChooseDevice(CliSession& s, const std::optional<std::string>& dev,
                 const std::vector<RecoveryDevice>& list, RecoveryDevice& out) {
    // MatchDevices returns positions in `list`. Exactly one match is accepted: none gives
    // kExitNoDevice and several give kExitUsage, so the image is not loaded into a camera the user
    // did not clearly name. `out` is set only when kContinue is returned.
    if (dev) {
        const std::vector<size_t> found = MatchDevices(list, *dev);
        if (found.empty())
            return s.console().Fail(kExitNoDevice,
                                    "device " + *dev + " is not a camera in recovery (" +
                                        std::to_string(list.size()) +
                                        " listed in the recovery section of camflash list)");
        if (found.size() > 1)
            return s.console().Fail(kExitUsage, "device " + *dev +
                                                    " is listed more than once; choose it by "
                                                    "index");
        out = list[found.front()];
        return CliSession::kContinue;
    }
    if (list.empty())
        return s.console().Fail(kExitNoDevice,
                                "no camera in recovery found (USB 04B4:00F3; see camflash list)");
    // Without -d there is no guessing among several cameras: the user has to choose.
    if (list.size() > 1)
        return s.console().Fail(kExitUsage, std::to_string(list.size()) +
                                                " cameras are in recovery; choose one with -d "
                                                "INDEX, -d NODE or -d ID, as the recovery "
                                                "section of camflash list shows them");
    out = list.front();
    return CliSession::kContinue;
}

// The -v trace of the bootloader's requests.
class TracingChannel : public RecoveryChannel {
  public:
    // Takes over the real channel and passes each request through unchanged, so tracing alters
    // neither the data nor the status. The console is held by reference and must outlive this
    // object.
    TracingChannel(std::unique_ptr<RecoveryChannel> inner, CliConsole& console)
        : inner_(std::move(inner)), console_(console) {}
    Status Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) override {
        const Status s = inner_->Control(setup, data, timeoutMs);
        // The 32-bit address travels in two 16-bit setup fields, the low half in value and the
        // high half in index: value 0x1234 with index 0x4000 is address 0x40001234.
        const uint32_t address = uint32_t{setup.value} | (uint32_t{setup.index} << 16);
        // Noted after the request, so that the line can show its result. Bit 0x80 of the request
        // type is USB's direction bit: set means from the device to the host, which is a read-back
        // here. The length shown is the one asked for.
        console_.Note(std::string("bootloader request: 0x") + (setup.request == 0xA0 ? "A0" : "?") +
                      ", " + (setup.requestType & 0x80 ? "IN" : "OUT") + ", " + HexText(address) +
                      ", " + std::to_string(setup.length) + " bytes -> " + RequestResultText(s));
        return s;
    }

  private:
    std::unique_ptr<RecoveryChannel> inner_;
    CliConsole& console_;
};

// Why the camera did not come up at the port.
std::string AppearanceText(const Appearance& a) {
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // here when an end is added. Found shares the last text only to complete the switch: Execute
    // asks for a text only when nothing was found.
    switch (a.end) {
        case Appearance::End::Interrupted:
            return "stopped waiting: the run was interrupted";
        case Appearance::End::WithoutUnit:
            return a.node +
                   " came up at the port but has no main extension unit: it is not a camera "
                   "this tool writes";
        case Appearance::End::NotAnswering:
            return a.node + " came up at the port but did not answer within " +
                   std::to_string(a.seconds) + " s";
        case Appearance::End::NothingAtPort:
        case Appearance::End::Found:
            break;
    }
    return "no camera came up at the port within " + std::to_string(a.seconds) + " s";
}

// The EEPROM write after the load: flash's write of this one camera, of recover's file, with
// its wait.
FlashOptions FlashOptionsOf(const RecoverOptions& o) {
    // The -d value is left out on purpose: it names an entry of the recovery list, whose indexes
    // are counted apart from the cameras'. Execute passes FlashCameras the position of the camera
    // that came up instead.
    FlashOptions flash;
    flash.file = o.file;
    flash.yes = o.yes;
    flash.waitSeconds = o.waitSeconds;
    return flash;
}

// The constructor declares the options, Complete fills in the wait, and Execute runs the recovery
// as one sequence of numbered stages. The state of a run lives in Execute's locals and in the
// RecoveryRun it creates, so the shared const instance carries nothing from one run to the next.
class Recover final : public CliCommandOf<RecoverOptions> {
  public:
    Recover()
        : CliCommandOf<RecoverOptions>(
              CommandDeclaration("recover")
                  .Usage("[-d DEV] [--yes] [--ram-only] [--wait=SECONDS] FILE")
                  .Summary("bring back a camera whose EEPROM write was cut\n"
                           "(ROM bootloader, USB 04B4:00F3)")
                  .Details("Checks FILE whole, loads it into the camera's RAM, starts it, waits\n"
                           "for the camera at the same USB port and writes FILE into its EEPROM\n"
                           "as flash does (not with --ram-only). One run at a time per USB\n"
                           "port: a second one, or a flash of the camera there, is refused as\n"
                           "busy before it sends anything. FILE may be a firmware package, under\n"
                           "the trust policy flash follows: its payload is loaded and written,\n"
                           "once the camera that runs it from RAM is seen to be of its model.")
                  .Example("camflash recover fw.img\ncamflash recover -d 1 --yes fw.img")
                  .Positional("FILE", 1, 1, &RecoverOptions::file)
                  .Options({
                      DeviceOption("the camera in recovery: its index within the recovery\n"
                                   "section of `list` (numbered apart from the cameras, so\n"
                                   "not flash's index), its node, its id or serial:TEXT;\n"
                                   "needed when more than one camera is in recovery"),
                      FlagOption("--yes", 'y', &RecoverOptions::yes,
                                 "load and write without asking (needed without a terminal)"),
                      FlagOption("--ram-only", 0, &RecoverOptions::ramOnly,
                                 "start the image from RAM, leave the EEPROM alone"),
                      WaitOption(&RecoverOptions::waitSeconds,
                                 "bound each of the two waits for the camera (default 60 s):\n"
                                 "for it to start from RAM, and to come back after the\n"
                                 "EEPROM write; \"--wait 90\" or \"--wait=90\""),
                  })
                  .ExitIsTheCamerasState()) {}

    std::string Complete(RecoverOptions& o) const override {
        // recover always waits for the camera: first after the jump, then after the write.
        if (!o.waitSeconds) o.waitSeconds = kDefaultWaitSeconds;
        return "";
    }
    int Execute(CliSession& s, const RecoverOptions& o) const override;
};

// The order is what protects the camera: the file is checked before a device is opened, the port
// is locked before the question is asked, and the EEPROM is written only after the image has been
// seen running from RAM. A failure up to that point leaves the EEPROM untouched.
int Recover::Execute(CliSession& s, const RecoverOptions& o) const {
    CliConsole& console = s.console();
    const std::string& file = o.file;
    JsonValue steps = JsonValue::Array();
    JsonValue doc = JsonValue::Object();
    // Ends a run that has steps to report: prints the message, completes the document and returns
    // the code. It moves `steps` and `doc` away, so it may be called once only, as the last act
    // before returning. Exits that go through console.Fail or return `rc` do not use it, and their
    // steps are not reported.
    auto finish = [&](int code, const std::string& message) {
        if (!message.empty()) console.Note("camflash: " + message);
        doc.Set("file", file).Set("result", code == kExitOk ? "success" : "failure");
        if (!message.empty()) doc.Set("message", message);
        doc.Set("steps", std::move(steps));
        console.document() = std::move(doc);
        return code;
    };

    // 1. The whole image is checked before anything is sent: the ROM checks nothing. A package
    // is checked as flash checks it, and its payload is what is loaded and written.
    FirmwareInput input;
    if (const int rc = LoadFirmwareInput(s, file, input); rc != CliSession::kContinue) return rc;
    const FirmwareFile& firmware = input.file;
    // A package is judged before its payload is looked at, so a refused one gets the package's
    // reason and not a complaint about the image inside. One that could not be read skips this and
    // is reported just below, from contents.result.
    if (firmware.isPackage && firmware.readOk()) {
        if (const int rc = RefuseFirmware(s, file, input); rc != CliSession::kContinue) return rc;
        doc.Set("package", PackageSummaryJson(file, firmware));
    }
    const ImageFileContents& contents = firmware.contents;
    if (contents.result != ImageFileContents::Result::Ok)
        return console.Fail(
            kExitImageRejected,
            "image rejected: " +
                (contents.result == ImageFileContents::Result::TooLarge
                     ? file + " is " + std::to_string(contents.fileSize) + " bytes, more than " +
                           std::to_string(kMaxBootImageLength)
                     : "cannot open " + file + ": " + contents.error));
    const ImageBytes bytes = firmware.image;
    const RamImage image = CheckRamImage(bytes->data(), bytes->size());
    if (!image.ok()) {
        JsonValue problems = JsonValue::Array();
        // All problems go to the console and into the document, while the closing message quotes
        // just the first. That front() needs a non-empty list, so a check that fails must come
        // with at least one problem.
        for (const std::string& p : image.problems) {
            console.Note("camflash: " + file + ": " + p);
            problems.Push(p);
        }
        steps.Push(Step("check", false).Set("problems", std::move(problems)));
        return finish(kExitImageRejected,
                      "image rejected: " + image.problems.front() + "; nothing was sent");
    }
    // A raw image under the trust policy, once its own checks have spoken.
    if (const int rc = RefuseFirmware(s, file, input); rc != CliSession::kContinue) return rc;
    steps.Push(
        Step("check", true).Set("bytes", image.totalBytes).Set("entry", HexText(image.entry)));

    // 2. The device, the question, the load.
    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    // Null when the backend in use has no access to the bootloader. That ends the run here, before
    // anything is listed or opened.
    RecoveryBackend* backend = s.backend().recovery();
    if (!backend)
        return console.Fail(kExitNoDevice, std::string("the ") + s.backend().Name() +
                                               " backend cannot reach cameras in recovery");
    std::vector<RecoveryDevice> list;
    if (const Status listed = backend->Enumerate(list); listed < 0)
        return console.Fail(kExitNoDevice,
                            "cannot list the cameras in recovery: " + StatusMessage(listed));
    RecoveryDevice device;
    if ((rc = ChooseDevice(s, o.device, list, device)) != CliSession::kContinue) return rc;
    // A device can be listed and still be unusable; its problem text then says why, and it is not
    // opened.
    if (!device.problem.empty())
        return console.Fail(kExitNoDevice, device.node + ": " + device.problem);
    std::unique_ptr<RecoveryChannel> channel;
    // A refusal for lack of permission is split off because the user can cure it with a udev rule.
    // Other errors get the general text for a failed open.
    if (const Status opened = backend->Open(device, channel); opened < 0) {
        const int err = ErrnoFromStatus(opened);
        if (err != EACCES && err != EPERM)
            return console.Fail(kExitNoDevice, OpenFailureText(device.node, opened));
        // The same advice as for a video node, for the USB node of a device in recovery.
        return console.Fail(kExitNoDevice,
                            "cannot open " + device.node +
                                ": permission denied. The user needs read and write access to " +
                                device.node +
                                ": install the package's udev rule (uaccess for 04b4:00f3) and "
                                "plug the camera in again, or, without a local seat, add a rule "
                                "giving a group of the user access to 04b4:00f3");
    }
    // The wrapper has to go on before the channel is moved into the run below; from then on the
    // run owns it, traced or not.
    if (s.globals().verbose)
        channel = std::make_unique<TracingChannel>(std::move(channel), console);
    doc.Set("id", device.id).Set("node", device.node);
    const std::string what = "the camera in recovery at " + device.id + " (" + device.node + ")";

    // A signal stops the load between two chunks: nothing in the EEPROM is touched by it.
    FlashProgress progress(console);
    // The callbacks capture the session and `progress` by reference. Both outlive the run:
    // `progress` is declared before it, and locals are destroyed in reverse order.
    RecoverySettings settings;
    // The bootloader device and the camera it turns into are different USB devices to the system.
    // What they share is the port, so its id is what ties the wait after the jump to this camera.
    settings.port = device.id;
    settings.waitSeconds = o.waitSeconds.value_or(kDefaultWaitSeconds);
    settings.device = &s.device();
    // Discovers the devices anew on each call, because the table from before the jump cannot hold
    // the camera that starts afterwards.
    settings.list = [&s] {
        s.Rediscover();
        return s.table().entries;
    };
    settings.newMonitor = [&s] { return s.backend().CreateHotplugMonitor(); };
    settings.progress = [&progress](uint64_t done, uint64_t total) {
        progress.OnBytes(done, total);
        progress.Redraw();
    };
    RecoveryRun run(std::move(channel), *bytes, image, std::move(settings));
    // Held from here to the EEPROM write's end: a second run is refused before it sends anything.
    if (const Status locked = run.LockPort(); locked < 0)
        return finish(kExitFailed,
                      device.node + ": " + StatusMessage(locked) + "; nothing was sent");
    // Asked with the port already locked, so another run cannot take the camera while the user
    // thinks it over. The one question covers the EEPROM write too, unless --ram-only leaves that
    // out, and is not repeated later. With --yes it counts as answered.
    if ((rc = s.Confirm(o.ramOnly ? "Load " + file + " into the RAM of " + what + " and start it?"
                                  : "Load " + file + " into the RAM of " + what +
                                        ", start it, and write it into its EEPROM?",
                        o.yes)) != CliSession::kContinue)
        return rc;

    const RamLoadResult load = run.Load();
    // Ends the progress display before any result is printed, whether the load succeeded or not.
    progress.Finish();
    const bool loaded = load.outcome == RamLoadResult::Outcome::Loaded;
    JsonValue loadStep = Step("load", loaded);
    loadStep.Set("bytes", load.bytes).Set("retries", load.retries);
    if (!loaded) {
        std::string why;
        // Refused and Differs mean the same chunk failed twice, once in the transfer and once in
        // the comparison after it. Both name the chunk's address, which helps to tell a bad spot
        // from a bad cable.
        switch (load.outcome) {
            case RamLoadResult::Outcome::Refused:
                why = "the chunk at " + HexText(load.address) + " was refused twice (" +
                      StatusMessage(load.status) + "); " + kStillInRecovery;
                break;
            case RamLoadResult::Outcome::Differs:
                why = "the chunk at " + HexText(load.address) + " read back different twice; " +
                      kStillInRecovery;
                break;
            case RamLoadResult::Outcome::Gone:
                why = "the camera went away during the load (at " + HexText(load.address) +
                      "); it is still in recovery: plug it in again and run recover again";
                break;
            // Takes the remaining outcomes, such as a load stopped by a signal between two chunks.
            default:
                why = std::string("the load was stopped; ") + kStillInRecovery;
                break;
        }
        // Recorded for failed loads only; a complete load has no chunk to point at.
        loadStep.Set("address", HexText(load.address));
        steps.Push(std::move(loadStep));
        return finish(kExitFailed, why);
    }
    steps.Push(std::move(loadStep));
    console.Say("loaded " + std::to_string(load.bytes) + " bytes into the camera's RAM");

    // 3. The jump; the device leaves the bootloader at once, so an error here is expected.
    const Status jumped = run.Jump();
    // The step counts as done whatever the request returned, since a camera that starts the image
    // may drop off the bus before it answers. The raw status is kept in the document, and
    // WaitAtPort decides whether the start worked.
    steps.Push(Step("jump", true).Set("entry", HexText(image.entry)).Set("status", jumped));
    const int seconds = o.waitSeconds.value_or(kDefaultWaitSeconds);
    console.Note("camflash: started the image at " + HexText(image.entry) + "; waiting up to " +
                 std::to_string(seconds) + " s for the camera at " + device.id);
    const Appearance up = run.WaitAtPort();
    if (!up.found()) {
        const std::string message = AppearanceText(up);
        steps.Push(Step("appear", false).Set("message", message));
        // A pending signal means the user cut the wait short, which is a failed run and not a
        // camera that stayed away. Only without one is kExitNotBack returned.
        return finish(SignalDeferral::Pending() != 0 ? kExitFailed : kExitNotBack,
                      message + "; nothing was written to its EEPROM");
    }
    const DeviceEntry& camera = up.camera;
    steps.Push(Step("appear", true).Set("node", camera.id.node).Set("name", camera.name));
    console.Say("the camera runs from its RAM as " + camera.id.node + " \"" + camera.name + "\"");
    run.EndStopSection();
    // Success ends here for --ram-only. The printed command uses the camera's new video node, as
    // the recovery node given earlier no longer applies.
    if (o.ramOnly) {
        console.Say("its EEPROM is unchanged (--ram-only): write it with camflash flash -d " +
                    camera.id.node + " " + file);
        return finish(kExitOk, "");
    }

    // 4. The EEPROM, through flash's own write and wait; the question above covered it. Only
    // here is the camera's model known (the bootloader answers as 04b4:00f3 whatever the
    // camera), so only here is a package fitted to it. It runs the payload from RAM, so its
    // version is the release whatever the EEPROM holds: written as a reinstall.
    FlashOptions flashOptions = FlashOptionsOf(o);
    // For a raw image these fields stay at their defaults, as there is no manifest to take a
    // version from. For a package, `reinstall` and `allowOlder` keep flash's version rules from
    // refusing a release that the running camera already reports.
    if (firmware.isPackage) {
        flashOptions.expectVersion = firmware.package.manifest.version;
        flashOptions.reinstall = true;
        flashOptions.allowOlder = true;
    }
    // The target is the position WaitAtPort returned, not a new search, and `confirmed` stops a
    // second question. The package pointer lets flash compare the models; it is null for a raw
    // image.
    const int flashed = FlashCameras(s, flashOptions, bytes, {up.position}, /*confirmed=*/true,
                                     firmware.isPackage ? &firmware : nullptr);
    // FlashCameras leaves its own document in the console. It is taken out here and nested under
    // "flash", because finish puts recover's document in its place.
    JsonValue flash = std::move(console.document());
    const JsonValue* result = flash.Find("result");
    // Copied into a string of its own, since `result` points into `flash`, which is moved away
    // further down.
    const std::string outcome = result ? result->string() : "";
    // "not-back" still counts as written: the EEPROM holds the image, but the camera did not
    // return in time. The steps then read flash: success, back: failure, and the exit code remains
    // the one flash gave.
    const bool written = outcome == "success" || outcome == "not-back";
    steps.Push(Step("flash", written));
    // Reported only when the write was done and flash really waited; without a wait there is
    // nothing to say about the return.
    if (written && flash.Has("wait")) steps.Push(Step("back", outcome == "success"));
    const int code = flashed;
    doc.Set("flash", std::move(flash));
    return finish(code, "");
}

}  // namespace

const CliCommand& RecoverCommand() {
    // Built on the first call, then shared. This is sound because Execute is const and keeps its
    // state in locals.
    static const Recover command;
    return command;
}

}  // namespace camflash
