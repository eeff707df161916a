// Bringing back a camera from its ROM bootloader: the loader against the simulated bootloader
// (refusals, read-backs that differ, a device that leaves, a stop between chunks, the jump) and
// the wait at the port for the camera the started image becomes.
#include <gtest/gtest.h>

#include <functional>

#include "BootImageFixtures.h"
#include "device/DeviceDiscovery.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "fx3/RamImage.h"
#include "recovery/RamLoader.h"
#include "recovery/RecoveryRun.h"

namespace camflash {
namespace {

// The simulated bootloader through the sim's recovery backend, with CAMFLASH_SIM settings.
struct Rig {
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<RecoveryChannel> channel;

    explicit Rig(const std::string& settings) {
        std::string error;
        backend = SimBackend::FromText("away=0;" + settings, &error);
        EXPECT_TRUE(backend) << error;
        std::vector<RecoveryDevice> list;
        EXPECT_GE(backend->recovery()->Enumerate(list), 0);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_GE(backend->recovery()->Open(list.at(0), channel), 0);
    }
};

// Reads back one byte different from what was written, for chosen read-backs.
class CorruptingChannel : public RecoveryChannel {
  public:
    CorruptingChannel(RecoveryChannel& inner, std::vector<int> corrupt)
        : inner_(inner), corrupt_(std::move(corrupt)) {}
    Status Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) override {
        const Status s = inner_.Control(setup, data, timeoutMs);
        if (setup.requestType == 0xC0 && s > 0) {
            for (int n : corrupt_)
                if (n == reads_) data[0] ^= 0x80;
            ++reads_;
        }
        return s;
    }

  private:
    RecoveryChannel& inner_;
    std::vector<int> corrupt_;
    int reads_ = 0;
};

TEST(RamLoader, LoadsEveryChunkAndStartsTheCamera) {
    Rig rig("recovery=0");
    const auto bytes = LoadableImage().Build();
    const RamImage image = CheckRamImage(bytes.data(), bytes.size());
    RamLoader loader(*rig.channel, bytes, image);
    std::vector<uint64_t> seen;
    const RamLoadResult r =
        loader.Load([&](uint64_t done, uint64_t) { seen.push_back(done); }, nullptr);
    ASSERT_EQ(r.outcome, RamLoadResult::Outcome::Loaded);
    EXPECT_EQ(r.bytes, image.totalBytes);
    EXPECT_EQ(r.retries, 0);
    sim::SimCamera& camera = rig.backend->camera(0);
    // 6000 bytes in chunks of 4096 and 1904, then the other two sections.
    const auto writes = camera.ramWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].length, 4096u);
    EXPECT_EQ(writes[1].address, 0x40001000u);
    EXPECT_EQ(writes[1].length, 1904u);
    EXPECT_EQ(writes[3].address, 0x00000100u);
    EXPECT_EQ(camera.ram(0x40002000, 12),
              std::vector<uint8_t>(bytes.begin() + 6020, bytes.begin() + 6032));
    EXPECT_EQ(seen.back(), image.totalBytes);
    EXPECT_TRUE(camera.inRecovery());
    loader.Jump();
    EXPECT_FALSE(camera.inRecovery());
    EXPECT_TRUE(camera.present()) << "with away=0 the camera is up at once";
}

TEST(RamLoader, FaultsOfTheLoad) {
    const auto bytes = LoadableImage().Build();
    const RamImage image = CheckRamImage(bytes.data(), bytes.size());
    using Outcome = RamLoadResult::Outcome;
    struct Case {
        const char* name;
        std::string sim;           // requests count from 0: write, read-back, write, ...
        std::vector<int> corrupt;  // read-backs answered with a flipped byte
        Outcome outcome;
        int retries;
        uint32_t failedAt;
    };
    const Case cases[] = {
        {"a refused write succeeds on its second try", "fail=2", {}, Outcome::Loaded, 1, 0},
        {"a refused read-back succeeds on its second try", "fail=3", {}, Outcome::Loaded, 1, 0},
        {"refused twice stops", "fail=2;fail=3", {}, Outcome::Refused, 1, 0x40001000},
        {"a difference succeeds on its second try", "", {1}, Outcome::Loaded, 1, 0},
        {"different twice stops", "", {1, 2}, Outcome::Differs, 1, 0x40001000},
        {"gone during the load", "unplug-after=3", {}, Outcome::Gone, 0, 0x40001000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("recovery=0;" + c.sim);
        CorruptingChannel channel(*rig.channel, c.corrupt);
        RamLoader loader(channel, bytes, image);
        const RamLoadResult r = loader.Load(nullptr, nullptr);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.retries, c.retries);
        sim::SimCamera& camera = rig.backend->camera(0);
        if (c.outcome == Outcome::Loaded) {
            EXPECT_EQ(r.bytes, image.totalBytes);
            continue;
        }
        EXPECT_EQ(r.address, c.failedAt);
        EXPECT_EQ(r.bytes, 4096u) << "only the first chunk was confirmed";
        // Nothing after the failed chunk was sent, and the camera did not start.
        for (const auto& w : camera.ramWrites()) EXPECT_LE(w.address, c.failedAt);
        EXPECT_FALSE(camera.present());
    }
}

TEST(RamLoader, StopsBetweenChunksWhenAsked) {
    Rig rig("recovery=0");
    const auto bytes = LoadableImage().Build();
    const RamImage image = CheckRamImage(bytes.data(), bytes.size());
    RamLoader loader(*rig.channel, bytes, image);
    int asked = 0;
    const RamLoadResult r = loader.Load(nullptr, [&] { return ++asked > 2; });
    EXPECT_EQ(r.outcome, RamLoadResult::Outcome::Stopped);
    EXPECT_EQ(rig.backend->camera(0).ramWrites().size(), 2u);
    EXPECT_TRUE(rig.backend->camera(0).inRecovery());
}

TEST(SimBootloader, JumpsOnlyIntoLoadedExecutableMemory) {
    Rig rig("recovery=0");
    BootImageBuilder b = LoadableImage();
    // A jump to a word that was never loaded leaves the camera in recovery.
    b.entryPoint = 0x40070000;
    const auto unloaded = b.Build();
    const RamImage image = CheckRamImage(unloaded.data(), unloaded.size());
    ASSERT_TRUE(image.ok());
    RamLoader loader(*rig.channel, unloaded, image);
    ASSERT_EQ(loader.Load(nullptr, nullptr).outcome, RamLoadResult::Outcome::Loaded);
    loader.Jump();
    EXPECT_TRUE(rig.backend->camera(0).inRecovery());
    EXPECT_FALSE(rig.backend->camera(0).present());
}

// After the jump the run waits at the camera's own port: it finds the camera the image becomes,
// and never takes a camera that sits at another port for it.
TEST(RecoveryRun, FindsTheStartedCameraAtItsPortOnly) {
    struct Case {
        const char* name;
        uint32_t entry;  // 0x40070000: never loaded, so the camera stays in its bootloader
        Appearance::End end;
    };
    const Case cases[] = {
        {"the image starts", 0x40000000, Appearance::End::Found},
        {"the image does not start", 0x40070000, Appearance::End::NothingAtPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Camera 1 works all along, at a port of its own.
        Rig rig("cameras=2;recovery=0");
        std::vector<RecoveryDevice> list;
        ASSERT_GE(rig.backend->recovery()->Enumerate(list), 0);
        BootImageBuilder b = LoadableImage();
        b.entryPoint = c.entry;
        const auto bytes = b.Build();
        const RamImage image = CheckRamImage(bytes.data(), bytes.size());
        ASSERT_TRUE(image.ok());
        CaptureVideo device(*rig.backend);
        RecoverySettings settings;
        settings.port = list.at(0).id;
        settings.waitSeconds = 1;
        settings.device = &device;
        settings.list = [&] { return DiscoverDevices(*rig.backend, {}).entries; };
        settings.newMonitor = [&] { return rig.backend->CreateHotplugMonitor(); };
        uint64_t loaded = 0;
        settings.progress = [&](uint64_t done, uint64_t) { loaded = done; };
        RecoveryRun run(std::move(rig.channel), bytes, image, std::move(settings));
        ASSERT_EQ(run.Load().outcome, RamLoadResult::Outcome::Loaded);
        EXPECT_EQ(loaded, image.totalBytes);
        run.Jump();
        const Appearance up = run.WaitAtPort();
        EXPECT_EQ(up.end, c.end);
        if (!up.found()) continue;
        EXPECT_EQ(up.camera.id.port, list.at(0).id);
        EXPECT_EQ(up.camera.id.node, SimBackend::NodeName(0));
        const DeviceTable table = DiscoverDevices(*rig.backend, {});
        ASSERT_LT(up.position, table.entries.size());
        EXPECT_EQ(table.entries[up.position].id.node, up.camera.id.node);
    }
}

}  // namespace
}  // namespace camflash
