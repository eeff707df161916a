/*
 * Runs whole uploads against a simulated camera and checks how the run types each ending. A table
 * feeds one loop: each row gets its own rig and run, Supervise is called until it returns true,
 * and Finish then yields the outcome that is compared with the row and with what the recorder
 * kept. A second test unplugs the camera while the run waits for its verdict. The last one checks
 * the mapping between protocols, names and mode numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeRun.h"

namespace camflash::test {
namespace {

using namespace std::chrono_literals;

// Keeps every event of a run.
class RecordingEvents : public UpgradeEvents {
  public:
    // The lock covers appends to both vectors; the tests read them without it, and only after
    // Finish has returned.
    void OnProgress(const UpgradeProgress& p) override {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    }
    void OnReport(const UpgradeReport& r) override {
        std::lock_guard lock(mutex);
        reports.push_back(r);
    }
    // Counts the calls as well as keeping the last outcome, so an outcome reported twice shows up
    // as 2.
    void OnOutcome(const UpgradeOutcome& o) override {
        ++outcomes;
        outcome = o;
    }
    std::mutex mutex;
    std::vector<UpgradeProgress> progress;
    std::vector<UpgradeReport> reports;
    int outcomes = 0;
    std::optional<UpgradeOutcome> outcome;
};

struct RunCase {
    const char* name;
    UploadProtocol protocol;
    sim::SimCameraConfig config;
    UpgradeReport::Kind lastReport;
    bool missingFile;
    // Goes unchanged into the run's settings. Only the row with 50ms expects a time-out; the rows
    // with 0ms expect none.
    std::chrono::milliseconds verdictLimit;
    UpgradeResult result;
    int32_t status;
    bool timedOut;
};

// {{14, 1, 1}} gives a single fault on request number 1, the second one, to selector 14. An empty
// list with goneFrom 2 gives a single fault that fails every request from number 2 on as not
// connected.
sim::SimCameraConfig WithFaults(std::vector<Refusal> refusals,
                                std::optional<uint64_t> goneFrom = std::nullopt) {
    sim::SimCameraConfig config;
    config.faults = Faults(refusals, goneFrom);
    return config;
}

// Each way a write ends, as the run types it; the run supervises the worker to the end.
TEST(UpgradeRun, TypesEveryOutcome) {
    using Kind = UpgradeReport::Kind;
    const UploadProtocol eeprom = UploadProtocol::Eeprom, packet = UploadProtocol::Packet;
    // The status is -1 in the rows whose last report is not a status code.
    const std::vector<RunCase> cases = {
        {"eeprom success",
         eeprom,
         {},
         Kind::StatusCode,
         false,
         0ms,
         UpgradeResult::Success,
         1,
         false},
        {"eeprom frame refused", eeprom, WithFaults({{14, 1, 1}}), Kind::StatusCode, false, 0ms,
         UpgradeResult::Refused, 2, false},
        {"camera gone mid-write", eeprom, WithFaults({}, 2), Kind::DeviceLost, false, 0ms,
         UpgradeResult::DeviceLost, -1, false},
        {"packet file unreadable",
         packet,
         {},
         Kind::OpenFailed,
         true,
         0ms,
         UpgradeResult::ImageRefused,
         -1,
         false},
        {"packet verdict never comes", packet, Polling({3}), Kind::StatusCode, false, 50ms,
         UpgradeResult::Stopped, 3, true},
        {"block success",
         UploadProtocol::Block,
         {},
         Kind::StatusCode,
         false,
         0ms,
         UpgradeResult::Success,
         1,
         false},
    };
    TempDir dir;
    const std::string path = dir.Write("a.img", MakeBootImage(3000));
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera for each row restarts the request numbers its faults refer to. It is
        // declared before the run, which holds a pointer to its video, so the run is destroyed
        // first.
        SimRig rig(c.config);
        auto events = std::make_shared<RecordingEvents>();
        UpgradeRunSettings settings;
        // The missing file must not make Start fail: the row expects an OpenFailed report from a
        // run that has started.
        settings.filePath = c.missingFile ? dir.Path("missing.img") : path;
        settings.device = &rig.video;
        settings.protocol = c.protocol;
        settings.infoStream = nullptr;
        // Ignores the requested length, so polling goes fast, yet real time still passes.
        settings.sleep = [](uint32_t) { std::this_thread::sleep_for(1ms); };
        settings.verdictLimit = c.verdictLimit;
        UpgradeRun run(settings, events);
        ASSERT_TRUE(run.Start());
        // A run that never ended would keep this loop going; after 20s the assertion fails and
        // leaves the test.
        const auto guard = std::chrono::steady_clock::now() + 20s;
        while (!run.Supervise(5ms)) ASSERT_LT(std::chrono::steady_clock::now(), guard);
        const UpgradeOutcome outcome = run.Finish();
        EXPECT_EQ(outcome.result, c.result) << UpgradeResultName(outcome.result);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.timedOut, c.timedOut);
        EXPECT_EQ(events->outcomes, 1);
        EXPECT_EQ(run.Finish().result, c.result);  // the same outcome, not reported again
        EXPECT_EQ(events->outcomes, 1);
        // Bytes only grow, and the phase turns to the verdict once every byte is out.
        uint64_t last = 0;
        // Equal counts in a row pass, a smaller one fails. The phase check works both ways:
        // Verdict with bytes left fails, and so does any other phase once sent reaches total.
        for (const UpgradeProgress& p : events->progress) {
            EXPECT_GE(p.sent, last);
            last = p.sent;
            EXPECT_EQ(p.phase == UpgradePhase::Verdict, p.sent >= p.total);
        }
        // Without any progress event last is still 0, so the outcome must report 0 bytes.
        EXPECT_EQ(outcome.bytes, last);
        // The reports come typed; the last one is what the outcome was made of.
        ASSERT_FALSE(events->reports.empty());
        EXPECT_EQ(events->reports.back().kind, c.lastReport);
        if (c.lastReport == Kind::StatusCode) {
            EXPECT_EQ(events->reports.back().status, c.status);
        }
        // The loop above passes on an empty list, so a success must also show at least one event
        // and end in the verdict phase.
        if (c.result == UpgradeResult::Success) {
            ASSERT_FALSE(events->progress.empty());
            EXPECT_EQ(events->progress.back().phase, UpgradePhase::Verdict);
        }
    }
}

// A camera that leaves while its verdict is awaited: the run ends as lost, not as refused or
// stopped, and without waiting out the poll.
TEST(UpgradeRun, CameraLeavingDuringTheVerdictIsLost) {
    TempDir dir;
    SimRig rig(Polling({3}));
    auto events = std::make_shared<RecordingEvents>();
    UpgradeRunSettings settings;
    settings.filePath = dir.Write("a.bin", MakeBytes(600));
    settings.device = &rig.video;
    settings.protocol = UploadProtocol::Packet;
    settings.sleep = [](uint32_t) { std::this_thread::sleep_for(1ms); };
    UpgradeRun run(settings, events);
    ASSERT_TRUE(run.Start());
    bool closed = false;
    const auto guard = std::chrono::steady_clock::now() + 20s;
    while (!run.Supervise(2ms)) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard);
        // The flag makes the unplugging happen once, however many rounds see the verdict phase.
        if (!closed && run.progress().phase == UpgradePhase::Verdict) {
            rig.camera.Unplug();
            closed = true;
        }
    }
    // Fails if the run ended before the verdict phase was seen, since the camera would then never
    // have been unplugged.
    ASSERT_TRUE(closed);
    EXPECT_EQ(run.Finish().result, UpgradeResult::DeviceLost);
}

// The protocol's name and the window's mode number for it; a mode the window does not know
// runs the packet upload, as the worker starter does.
TEST(UploadProtocol, NamesAndModes) {
    const struct {
        UploadProtocol protocol;
        const char* name;
        int32_t mode;
    } cases[] = {{UploadProtocol::Eeprom, "eeprom", kUpgradeModeEeprom},
                 {UploadProtocol::Packet, "packet", kUpgradeModePacket},
                 {UploadProtocol::Block, "block", kUpgradeModeBlock}};
    // Checks the mode in both directions, so a protocol turned into its mode and back stays the
    // same.
    for (const auto& c : cases) {
        EXPECT_STREQ(UploadProtocolName(c.protocol), c.name);
        EXPECT_EQ(UpgradeModeOf(c.protocol), c.mode);
        EXPECT_EQ(UploadProtocolOfMode(c.mode), c.protocol);
    }
    for (const int32_t other : {0, 4, -1})
        EXPECT_EQ(UploadProtocolOfMode(other), UploadProtocol::Packet);
}

}  // namespace
}  // namespace camflash::test
