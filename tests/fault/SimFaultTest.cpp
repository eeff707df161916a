// Every request of a full EEPROM write, a packet upload and a block upload made to fail in turn,
// once as a refusal and once as the camera leaving the bus, on the simulated camera; the
// command line's exit codes for the same faults; and hot-plug traffic during a write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "FaultRun.h"
#include "PortableTest.h"
#include "PrivateStateFolder.h"
#include "cli/Camflash.h"
#include "device/CaptureVideo.h"
#include "device/DeviceDiscovery.h"
#include "device/sim/SimBackend.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeWorkers.h"

using namespace camflash;
using namespace camflash::fault;

namespace {

class SimFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveTree(folder); }

    // One run on a fresh camera; request `index` fails as `kind` when given.
    WorkerRun Run(int32_t mode, const std::string& path, std::optional<size_t> index = {},
                  FaultKind kind = FaultKind::Refuse) {
        SimBackend backend(1, {}, sim::SimClock::Manual());
        CaptureVideo video(backend);
        std::vector<DeviceEntry> entries;
        EXPECT_EQ(backend.Enumerate(entries), kStatusOk);
        EXPECT_EQ(entries.size(), 1u);
        if (entries.empty()) return {};
        EXPECT_EQ(video.OpenDevice(&entries[0].id), kStatusOk);
        if (index) {
            sim::SimCameraConfig config = backend.camera(0).config();
            sim::SimFault fault;
            fault.scope = sim::SimFault::Scope::Only;
            fault.index = *index;
            fault.unplug = kind == FaultKind::Gone;
            config.faults = {fault};
            backend.camera(0).SetConfig(config);  // counts requests from here
        }
        return RunWorker(video, mode, path);
    }

    size_t Matrix(int32_t mode, const std::string& path) {
        return RunFaultMatrix(mode, [&](std::optional<size_t> index, FaultKind kind) {
            return Run(mode, path, index, kind);
        });
    }

    std::string folder;
};

TEST_F(SimFaultTest, EepromWriteFailsCleanlyAtEveryRequest) {
    const std::string image = WriteEepromImage(folder);
    const WorkerRun baseline = Run(kUpgradeModeEeprom, image);
    // Start command, 98 frames (selects 0, 4, 1 with 32 frames, select 5 with 2), completion.
    ASSERT_EQ(baseline.requests.size(), 100u);
    const std::vector<std::pair<uint32_t, uint32_t>> success{
        {WM_UPGRADE_STATUS, kUpgradeStatusSuccess}};
    ASSERT_EQ(baseline.messages, success);
    EXPECT_EQ(Matrix(kUpgradeModeEeprom, image), 200u);
    RecordProperty("faulty_runs", 200);
}

TEST_F(SimFaultTest, PacketUploadFailsCleanlyAtEveryRequest) {
    const std::string file = WritePacketFile(folder);
    const WorkerRun baseline = Run(kUpgradeModePacket, file);
    ASSERT_FALSE(baseline.messages.empty());
    EXPECT_EQ(baseline.messages.back(), std::make_pair(WM_UPGRADE_STATUS, kUpgradeStatusSuccess));
    // Start, 17 data packets, finish, and at least one status query.
    ASSERT_GE(baseline.requests.size(), 20u);
    EXPECT_EQ(Matrix(kUpgradeModePacket, file), 2 * baseline.requests.size());
}

TEST_F(SimFaultTest, BlockUploadFailsCleanlyAtEveryRequest) {
    const std::string file = WriteBlockFile(folder);
    const WorkerRun baseline = Run(kUpgradeModeBlock, file);
    ASSERT_FALSE(baseline.messages.empty());
    EXPECT_EQ(baseline.messages.back(), std::make_pair(WM_UPGRADE_STATUS, kUpgradeStatusSuccess));
    // Start, 6 blocks, the status read after the short one, finish, one poll read.
    ASSERT_EQ(baseline.requests.size(), 10u);
    EXPECT_EQ(Matrix(kUpgradeModeBlock, file), 20u);
}

// The command line on the same faults: every one of them is reported as failure (exit 1), with
// a JSON result that says so, and never as success.
TEST_F(SimFaultTest, CommandLineReportsEveryEepromFaultAsFailure) {
    const std::string image = WriteEepromImage(folder);
    const std::string json = folder + "/out.json";
    auto flash = [&](const std::string& sim) {
        camflash::test::SetEnv("CAMFLASH_SIM", sim.c_str());
        std::FILE* out = std::fopen(json.c_str(), "w");
        std::FILE* err = std::fopen("/dev/null", "w");
        CliStreams streams{out, err, false, false};
        const int code =
            RunCamflash({"--backend", "sim", "--json", "flash", "--yes", image}, streams);
        std::fclose(out);
        std::fclose(err);
        camflash::test::UnsetEnv("CAMFLASH_SIM");
        std::ifstream in(json);
        return std::make_pair(code, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    const auto clean = flash("away=0");
    ASSERT_EQ(clean.first, 0) << clean.second;
    EXPECT_NE(clean.second.find("\"success\""), std::string::npos);

    // Selector 7 carries the start command; selector 14 the 98 frames, then the completion read.
    std::vector<std::string> faults{"main:7@0"};
    for (int k = 0; k < 99; ++k) faults.push_back("main:14@" + std::to_string(k));
    int runs = 0;
    for (const std::string& f : faults) {
        for (const char* how : {"", "/gone"}) {
            const std::string setting = "away=0;refuse=" + f + how;
            SCOPED_TRACE(setting);
            const auto [code, doc] = flash(setting);
            EXPECT_EQ(code, 1);
            EXPECT_NE(doc.find("\"failure\""), std::string::npos) << doc;
            EXPECT_EQ(doc.find("\"success\""), std::string::npos) << doc;
            ++runs;
        }
        if (HasFailure()) break;
    }
    EXPECT_EQ(runs, 200);
}

// Hot-plug events and list refills on the window thread while the worker writes: the write is
// untouched by them, and the open camera stays marked in every refill.
TEST_F(SimFaultTest, HotplugTrafficDuringWriteDoesNotDisturbIt) {
    const std::string image = WriteEepromImage(folder);
    SimBackend backend(2);
    auto monitor = backend.CreateHotplugMonitor();
    CaptureVideo video(backend);
    std::vector<DeviceEntry> entries;
    ASSERT_EQ(backend.Enumerate(entries), kStatusOk);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(video.OpenDevice(&entries[0].id), kStatusOk);

    std::atomic<bool> done{false};
    WorkerRun run;
    std::thread worker([&] {
        run = RunWorker(video, kUpgradeModeEeprom, image);
        done = true;
    });
    int refills = 0;
    int wrongSelection = 0;
    while (!done || refills < 50) {
        backend.camera(1).Unplug();
        backend.camera(1).Replug();
        if (monitor) monitor->ReadEvents();
        const DeviceTable table = DiscoverDevices(backend, video.moniker());
        // Once the completion is read the camera restarts and may rightly be missing.
        const bool writing = backend.camera(0).requestCount() < 100;
        if (writing &&
            (table.selected < 0 || table.entries[size_t(table.selected)].id != entries[0].id))
            ++wrongSelection;
        ++refills;
    }
    worker.join();
    EXPECT_GE(refills, 50);
    EXPECT_EQ(wrongSelection, 0);
    const std::vector<std::pair<uint32_t, uint32_t>> success{
        {WM_UPGRADE_STATUS, kUpgradeStatusSuccess}};
    EXPECT_EQ(run.messages, success);
    EXPECT_EQ(run.requests.size(), 100u);
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<uint8_t> eeprom = backend.camera(0).eeprom();
    ASSERT_GE(eeprom.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom.begin()));
}

// The written camera leaves the bus in the middle of the write while the window thread keeps
// refilling: the worker's device-gone close and the refills' look at the open device meet
// without a race, the run fails, and the list stops marking the camera as open.
TEST_F(SimFaultTest, CameraLeavingDuringWriteWhileRefilling) {
    const std::string image = WriteEepromImage(folder);
    SimBackend backend(2);
    CaptureVideo video(backend);
    std::vector<DeviceEntry> entries;
    ASSERT_EQ(backend.Enumerate(entries), kStatusOk);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(video.OpenDevice(&entries[0].id), kStatusOk);
    sim::SimCameraConfig config = backend.camera(0).config();
    sim::SimFault gone;
    gone.scope = sim::SimFault::Scope::From;
    gone.index = 40;
    gone.unplug = true;
    config.faults = {gone};
    backend.camera(0).SetConfig(config);

    std::atomic<bool> done{false};
    WorkerRun run;
    std::thread worker([&] {
        run = RunWorker(video, kUpgradeModeEeprom, image);
        done = true;
    });
    DeviceTable table;
    while (!done) table = DiscoverDevices(backend, video.moniker());
    worker.join();
    table = DiscoverDevices(backend, video.moniker());
    EXPECT_EQ(run.exitCode, kEepromExitWriteFailed);
    EXPECT_EQ(run.requests.size(), 41u);
    EXPECT_FALSE(video.IsOpen());
    EXPECT_EQ(table.selected, -1);
    const std::vector<std::pair<uint32_t, uint32_t>> lost{{WM_UPGRADE_DEVICE_LOST, 0}};
    EXPECT_EQ(run.messages, lost);
}

}  // namespace
