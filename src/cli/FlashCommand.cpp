// flash: checks the image, writes it with one of the three upload workers, and optionally waits
// for the camera to restart.
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "cli/BootImageInspector.h"
#include "cli/CliUpgradeSink.h"
#include "cli/Commands.h"
#include "cli/FlashProgress.h"
#include "cli/InspectOutput.h"
#include "platform/SignalDeferral.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

namespace {

constexpr auto kStatusPollLimit = kFlashStatusPollLimit;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Whether the header byte that `result`'s check looks at lies beyond the end of the file.
bool HeaderCutShort(Status result, size_t length) {
    return (result == kImageNoSignature && length < 2) ||
           (result == kImageBadControl && length < 3) || (result == kImageBadType && length < 4);
}

// The boot image check in words, for each refusal of the boot image check.
std::string LoadFailureText(Status result, const std::string& file,
                            const ImageFileContents& contents) {
    const std::vector<uint8_t>& b = contents.bytes;
    if (HeaderCutShort(result, b.size()))
        return file + ": the file ends before the image header (" + std::to_string(b.size()) +
               " of its 4 bytes: \"CY\", the control byte and the image type)";
    switch (result) {
        case kImageMissingInput:
            return "no image file given";
        case kImageCannotOpen:
            return "cannot open " + file +
                   (contents.error.empty() ? std::string(" for reading") : ": " + contents.error);
        case kImageTooLarge:
            return file + " is " + std::to_string(contents.fileSize) + " bytes, more than the " +
                   std::to_string(kImageBufferSize) + " a boot image may have";
        case kImageNoSignature:
            return file + " does not start with the signature \"CY\"";
        case kImageBadControl:
            return file + ": bit 0 of the image control byte " + HexText(b[2], 2) +
                   " is set (a data image, not firmware)";
        case kImageBadType:
            return file + ": the image type " + HexText(b[3], 2) + " is not 0xB0";
        default:
            return file + ": the boot image check failed (" + std::to_string(result) + ")";
    }
}

// Reads the image once and checks it as the engine will and as inspect does; exit 3 on a
// refusal. On success `image` holds the bytes that were checked: the upload sends exactly these,
// whatever happens to the file afterwards.
int CheckImage(CliSession& s, ImageBytes& image) {
    const std::string& file = s.line().file;
    ImageFileContents contents = ReadImageFile(file, kImageBufferSize);
    uint32_t eepromSize = 0;
    Status loaded = kImageCannotOpen;
    if (file.empty())
        loaded = kImageMissingInput;
    else if (contents.result == ImageFileContents::Result::TooLarge)
        loaded = kImageTooLarge;
    else if (contents.result == ImageFileContents::Result::Ok)
        loaded = CheckBootImage(contents.bytes.data(), contents.bytes.size(), &eepromSize);
    if (loaded != kImageOk)
        return s.console().Fail(kExitImageRejected,
                                "image rejected: " + LoadFailureText(loaded, file, contents));
    const BootImageReport report = InspectBootImage(contents.bytes.data(), contents.bytes.size());
    if (!report.ok()) {
        // Each problem once: in the refusal, or listed before going ahead with --force.
        if (!s.line().force) {
            std::string problems;
            for (const std::string& p : report.problems)
                problems += (problems.empty() ? "" : "; ") + p;
            return s.console().Fail(
                kExitImageRejected,
                "image rejected: " + file + ": " + problems +
                    " (camflash inspect shows every check; --force flashes anyway)");
        }
        for (const std::string& p : report.problems)
            s.console().Note("camflash: " + file + ": " + p);
        s.console().Note("camflash: going ahead despite these problems (--force)");
    }
    image = std::make_shared<const std::vector<uint8_t>>(std::move(contents.bytes));
    return CliSession::kContinue;
}

struct WaitOutcome {
    bool back = false;
    std::string usbVersion = "-";
    std::string node;
    std::string message;
};

// Waits for the camera at `original` to drop off and to come back, then reads its USB version.
// Arrivals and removals come from the hot-plug monitor when there is one; the device list is
// read again after each event and at least every 200 ms, so a backend without a monitor works
// too. The returning camera is the same device, or a device that was not listed while it was
// gone.
WaitOutcome WaitForReturn(CliSession& s, const DeviceIdentity& original, HotplugMonitor* monitor,
                          int seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    WaitOutcome outcome;
    bool gone = false;
    std::set<std::string> presentWhileGone;
    std::optional<DeviceEntry> returned;
    s.device().CloseDevice();
    for (;;) {
        s.Rediscover();
        const auto& entries = s.table().entries;
        if (!gone) {
            bool present = false;
            for (const DeviceEntry& e : entries) present = present || e.id == original;
            if (!present) {
                gone = true;
                for (const DeviceEntry& e : entries) presentWhileGone.insert(e.id.key);
                s.console().Note("camflash: the camera has dropped off; waiting for it to return");
            }
        }
        if (gone) {
            for (const DeviceEntry& e : entries)
                if (e.id == original || !presentWhileGone.count(e.id.key)) {
                    returned = e;
                    break;
                }
        }
        if (returned) {
            // A camera that has just arrived may need a moment before it answers.
            if (s.device().OpenDevice(&returned->id) >= 0) {
                DeviceInfo info;
                if (s.device().ReadDeviceInfo(&info) >= 0) {
                    outcome.back = true;
                    outcome.usbVersion = info.usbVersion;
                    outcome.node = returned->id.node;
                    return outcome;
                }
                s.device().CloseDevice();
            }
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (SignalDeferral::Pending() != 0) {
            outcome.message = "stopped waiting: the run was interrupted";
            return outcome;
        }
        const int waitMs = static_cast<int>(std::min<long long>(
            200, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
        if (monitor) {
            if (monitor->Wait(waitMs)) monitor->ReadEvents();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
    if (!gone)
        outcome.message = "the camera did not drop off within " + std::to_string(seconds) + " s";
    else if (returned)
        outcome.message = "the camera came back as " + returned->id.node +
                          " but did not answer within " + std::to_string(seconds) + " s";
    else
        outcome.message = "the camera did not come back within " + std::to_string(seconds) + " s";
    return outcome;
}

}  // namespace

int32_t UpgradeModeFor(UploadProtocol protocol) {
    switch (protocol) {
        case UploadProtocol::Eeprom:
            return kUpgradeModeEeprom;
        case UploadProtocol::Packet:
            return kUpgradeModePacket;
        case UploadProtocol::Block:
            return kUpgradeModeBlock;
    }
    return kUpgradeModeEeprom;
}

int RunFlash(CliSession& s) {
    ImageBytes image;
    int rc = CheckImage(s, image);
    if (rc != CliSession::kContinue) return rc;
    if ((rc = s.OpenBackend()) != CliSession::kContinue) return rc;
    if (FlashesSeveral(s.line())) return RunFlashSeveral(s, image);
    std::vector<size_t> positions;
    if ((rc = s.SelectDevices(true, positions)) != CliSession::kContinue) return rc;
    const size_t position = positions.front();
    if ((rc = s.OpenDevice(position)) != CliSession::kContinue) return rc;
    const std::string protocol = ProtocolName(s.line().protocol);
    if ((rc = s.Confirm("Write " + s.line().file + " to " + s.Describe(position) + " (" + protocol +
                        " protocol)?")) != CliSession::kContinue)
        return rc;
    return FlashOpenCamera(s, position, image);
}

int FlashOpenCamera(CliSession& s, size_t position, const ImageBytes& image) {
    const std::string protocol = ProtocolName(s.line().protocol);
    const DeviceIdentity original = s.table().entries[position].id;
    // Created before the upload so that a quick drop-off is not missed.
    std::unique_ptr<HotplugMonitor> monitor =
        s.line().waitSeconds ? s.backend().CreateHotplugMonitor() : nullptr;

    CliConsole& console = s.console();
    FlashProgress progress(console);
    auto job = std::make_shared<UpgradeJob>();
    job->filePath = s.line().file;
    job->image = image;
    job->device = &s.device();
    job->UpgradeMode = UpgradeModeFor(s.line().protocol);
    job->progressObserver = [&progress](uint64_t sent, uint64_t total) {
        progress.OnBytes(sent, total);
    };
    // The EEPROM writer announces itself on stdout; with --json stdout holds only the document.
    job->infoStream = console.json() ? stderr : stdout;
    auto sink = std::make_shared<CliUpgradeSink>(
        job->UpgradeMode, &job->stopRequested,
        [&s, &console](int stringId) { console.Say(s.Text(stringId)); });
    job->AttachSink(sink);

    UpgradeRunner worker(job);
    if (!worker.started()) {
        job->Detach();
        return s.console().Fail(
            kExitFailed,
            "flashing failed: no thread could be made for the upload; nothing was sent");
    }
    bool timedOut = false;
    bool deviceLost = false;
    std::optional<std::chrono::steady_clock::time_point> pollDeadline;
    while (!worker.WaitFor(kRedrawInterval)) {
        progress.Redraw();
        // The status poll starts once every byte is out; from then on it is bounded.
        if (!pollDeadline && progress.total() && progress.sent() >= progress.total())
            pollDeadline = std::chrono::steady_clock::now() + kStatusPollLimit;
        if (pollDeadline && !timedOut && std::chrono::steady_clock::now() > *pollDeadline) {
            timedOut = true;
            job->stopRequested = 1;
        }
        // A camera that leaves during the poll can no longer answer it: stop at once, as
        // the window does when it learns that the device has gone.
        if (pollDeadline && !deviceLost && !s.device().IsOpen()) {
            deviceLost = true;
            job->stopRequested = 1;
        }
    }
    job->Detach();
    progress.Finish();

    const int32_t status = sink->lastStatus();
    const bool success = status == static_cast<int32_t>(kUpgradeStatusSuccess) &&
                         !sink->sendFailed() && !sink->openFailed() && !sink->deviceLost() &&
                         !timedOut && !deviceLost;
    JsonValue doc = s.DeviceJson(position);
    doc.Set("file", s.line().file)
        .Set("result", success ? "success" : "failure")
        .Set("status", status)
        .Set("protocol", protocol)
        .Set("bytes", progress.sent());
    if (!success) {
        if (timedOut)
            console.Note("camflash: the camera reported no outcome within " +
                         std::to_string(kStatusPollLimit.count()) + " s");
        // Said once: by the worker's report, else here for a camera that left while polled.
        if (!s.device().IsOpen() && !sink->deviceLost()) console.Say(s.Text(kStringDeviceLost));
        console.Note("camflash: flashing failed (status " + std::to_string(status) + ", " +
                     std::to_string(progress.sent()) + " bytes accepted)");
        console.document() = std::move(doc);
        return kExitFailed;
    }
    console.Say("flashed " + std::to_string(progress.sent()) + " bytes with the " + protocol +
                " protocol");
    int result = kExitOk;
    if (s.line().waitSeconds && SignalDeferral::Pending() != 0) {
        console.Note("camflash: not waiting for the camera to restart: the run was interrupted");
    } else if (s.line().waitSeconds) {
        const int seconds = *s.line().waitSeconds;
        console.Note("camflash: waiting up to " + std::to_string(seconds) +
                     " s for the camera to restart");
        const WaitOutcome back = WaitForReturn(s, original, monitor.get(), seconds);
        JsonValue wait = JsonValue::Object().Set("result", back.back ? "back" : "not back");
        if (back.back) {
            console.Say("the camera is back as " + back.node + ", USB version " +
                        (back.usbVersion == "-" ? "-" : "V" + back.usbVersion));
            wait.Set("node", back.node).Set("usbVersion", back.usbVersion);
        } else {
            console.Note("camflash: " + back.message);
            wait.Set("message", back.message);
            result = kExitFailed;
        }
        doc.Set("wait", std::move(wait));
    }
    console.document() = std::move(doc);
    return result;
}

}  // namespace camflash
