// camflash run in this process on simulated cameras that the test owns, so that it can act at
// an exact point of a run (at the confirmation question, at the Nth frame) and look at what
// the camera stored afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PortableTest.h"
#include "PrivateStateFolder.h"
#include "cli/Camflash.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash {
namespace {

// Lends a test's simulated backend to one run (the run owns what its factory returns).
class LentBackend : public DeviceBackend {
  public:
    explicit LentBackend(SimBackend& sim) : sim_(sim) {}
    const char* Name() const override { return sim_.Name(); }
    Status Enumerate(std::vector<DeviceEntry>& out) override { return sim_.Enumerate(out); }
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override {
        return sim_.Open(id, out);
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override {
        return sim_.CreateHotplugMonitor();
    }

  private:
    SimBackend& sim_;
};

std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class FlashSafetyTest : public ::testing::Test {
  protected:
    explicit FlashSafetyTest(size_t cameras = 1) : sim_(cameras, QuickRestart()) {}

    void SetUp() override {
        dir_ = test::MakeTempFolder("camflash-safety");
        ASSERT_FALSE(dir_.empty());
        image_ = BootImageBuilder::Synthetic(20000, 2, 7);
        path_ = dir_ + "/firmware.img";
        WriteFile(path_, image_);
    }
    void TearDown() override {
        std::remove(path_.c_str());
        std::error_code ec;
        std::filesystem::remove(dir_, ec);
    }

    struct Run {
        int code;
        std::string out, err;
    };
    Run Flash(const std::vector<std::string>& args, bool terminal = false,
              std::function<bool(std::string&)> readLine = {}) {
        std::FILE* out = test::ScratchFile();
        std::FILE* err = test::ScratchFile();
        // What a signal handler says goes to the process's stderr itself: catch that as well.
        std::FILE* fd2 = test::ScratchFile();
        if (!out || !err || !fd2) {
            ADD_FAILURE() << "no scratch file for the output";
            for (std::FILE* f : {out, err, fd2})
                if (f) std::fclose(f);
            return Run{-1, "", ""};
        }
        std::fflush(stderr);
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(::fileno(fd2), STDERR_FILENO);
        CliStreams streams{out, err, terminal, false};
        CliSeams seams;
        seams.createBackend = [this](const std::string&, std::string*) {
            return std::make_unique<LentBackend>(sim_);
        };
        seams.readLine = std::move(readLine);
        Run run{RunCamflash(args, streams, seams), "", ""};
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        run.out = ReadAll(out);
        run.err = ReadAll(err) + ReadAll(fd2);
        for (std::FILE* f : {out, err, fd2}) std::fclose(f);
        return run;
    }

    // What the camera holds of the last upload of `protocol`.
    std::vector<uint8_t> Stored(const std::string& protocol, size_t length, size_t index = 0) {
        sim::SimCamera& camera = sim_.camera(index);
        if (protocol == "packet") return camera.packetData();
        if (protocol == "block") {
            std::vector<uint8_t> blocks = camera.blockData();
            if (blocks.size() > length) blocks.resize(length);
            return blocks;
        }
        const std::vector<uint8_t> eeprom = camera.eeprom();
        return std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + static_cast<long>(length));
    }

    static sim::SimCameraConfig QuickRestart() {
        sim::SimCameraConfig config;
        config.awayTime = std::chrono::milliseconds(0);
        return config;
    }

    std::string dir_, path_;
    std::vector<uint8_t> image_;
    SimBackend sim_;
};

const char* const kProtocols[] = {"eeprom", "packet", "block"};

// The file is replaced while the question is on screen: the camera still gets the bytes that
// were checked, whatever the new file holds.
TEST_F(FlashSafetyTest, FileReplacedAfterTheCheckIsNotWhatIsSent) {
    std::vector<uint8_t> badChecksum = image_;
    badChecksum[image_.size() - 1] ^= 0x55;
    std::vector<uint8_t> truncated(image_.begin(), image_.begin() + 4000);
    std::vector<uint8_t> trailing = image_;
    trailing.insert(trailing.end(), 300, 0xEE);
    const std::vector<uint8_t> other = BootImageBuilder::Synthetic(20000, 2, 99);
    const struct {
        const char* what;
        std::vector<uint8_t> replacement;
    } swaps[] = {{"checksum broken", badChecksum},
                 {"truncated", truncated},
                 {"trailing garbage", trailing},
                 {"another valid image", other},
                 {"removed", {}}};
    for (const char* protocol : kProtocols) {
        for (const auto& swap : swaps) {
            SCOPED_TRACE(std::string(protocol) + ", " + swap.what);
            WriteFile(path_, image_);
            const Run run = Flash({"--backend", "sim", "flash", "--protocol", protocol, path_},
                                  true, [&](std::string& answer) {
                                      if (swap.replacement.empty())
                                          std::remove(path_.c_str());
                                      else
                                          WriteFile(path_, swap.replacement);
                                      answer = "y";
                                      return true;
                                  });
            EXPECT_EQ(run.code, 0) << run.err;
            // stderr is no terminal here: no echo ends the question's line, camflash does.
            EXPECT_NE(run.err.find(" protocol)? [y/N] \n"), std::string::npos) << run.err;
            const size_t sent =
                std::string(protocol) == "eeprom" ? PaddedLength(image_.size()) : image_.size();
            std::vector<uint8_t> expected = image_;
            expected.resize(sent, 0);
            EXPECT_EQ(Stored(protocol, sent), expected);
        }
    }
}

#ifndef _WIN32  // POSIX signals; Windows console events cannot be sent to oneself like kill()
// A signal during the data phase waits for the write to finish; the run then reports the real
// outcome and ends with 128 + the signal.
TEST_F(FlashSafetyTest, SignalsDuringTheWriteAreHeldUntilItEnds) {
    const struct {
        const char* protocol;
        uint32_t dataSelector;
    } protocols[] = {
        {"eeprom", kSelectorEeprom}, {"packet", kSelectorPacket}, {"block", kSelectorBlock}};
    for (const auto& p : protocols) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(p.protocol) + ", signal " + std::to_string(signal));
            std::atomic<int> frames{0};
            sim_.camera(0).SetRequestHook([&](const sim::SimRequest& r) {
                if (r.selector == p.dataSelector && r.direction == kSet && ++frames == 3)
                    ::kill(::getpid(), signal);
            });
            const Run run = Flash(
                {"--backend", "sim", "--json", "flash", "--yes", "--protocol", p.protocol, path_});
            sim_.camera(0).SetRequestHook(nullptr);
            EXPECT_EQ(run.code, 128 + signal) << run.err;
            EXPECT_GT(frames.load(), 3);
            EXPECT_NE(run.err.find("finishing the write to the camera"), std::string::npos)
                << run.err;
            EXPECT_NE(run.out.find("\"result\":\"success\""), std::string::npos) << run.out;
            const size_t sent =
                std::string(p.protocol) == "eeprom" ? PaddedLength(image_.size()) : image_.size();
            std::vector<uint8_t> expected = image_;
            expected.resize(sent, 0);
            EXPECT_EQ(Stored(p.protocol, sent), expected);
        }
    }
}
#endif

// A camera that another writer holds is refused before anything is sent, by every writing
// command; reading it still works.
TEST_F(FlashSafetyTest, SecondWriterIsRefusedBeforeSendingAnything) {
    CaptureVideo holder(sim_);
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(sim_.Enumerate(devices), kStatusOk);
    ASSERT_EQ(holder.OpenDevice(&devices.at(0).id), kStatusOk);
    ASSERT_EQ(holder.LockWrites(), kStatusOk);

    const std::vector<std::vector<std::string>> writers = {
        {"flash", "--yes", path_},
        {"flash", "--yes", "--protocol", "packet", path_},
        {"names", "--yes", "--uvc", "Room 4"},
        {"reboot", "--yes"},
        {"factory-reset", "--yes"},
    };
    for (std::vector<std::string> args : writers) {
        SCOPED_TRACE(args.front());
        args.insert(args.begin(), {"--backend", "sim"});
        const uint64_t before = sim_.camera(0).requestCount();
        const Run run = Flash(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("the camera is busy: another program is writing to it"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(sim_.camera(0).requestCount(), before);
    }
    EXPECT_EQ(Flash({"--backend", "sim", "info"}).code, 0);

    holder.CloseDevice();  // the lock goes with the handle
    EXPECT_EQ(Flash({"--backend", "sim", "flash", "--yes", path_}).code, 0);
}

// Two flash runs at once: the one that starts while the other writes is refused, and the
// camera holds the first run's image whole.
TEST_F(FlashSafetyTest, ConcurrentFlashesDoNotInterleave) {
    const std::string otherPath = dir_ + "/other.img";
    WriteFile(otherPath, BootImageBuilder::Synthetic(20000, 2, 5));
    Run second{-1, "", ""};
    std::atomic<int> frames{0};
    sim_.camera(0).SetRequestHook([&](const sim::SimRequest& r) {
        if (r.selector == kSelectorEeprom && r.direction == kSet && ++frames == 2)
            second = Flash({"--backend", "sim", "flash", "--yes", otherPath});
    });
    const Run first = Flash({"--backend", "sim", "flash", "--yes", path_});
    sim_.camera(0).SetRequestHook(nullptr);
    std::remove(otherPath.c_str());
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(second.code, 1) << second.err;
    EXPECT_NE(second.err.find("busy"), std::string::npos) << second.err;
    std::vector<uint8_t> expected = image_;
    expected.resize(PaddedLength(image_.size()), 0);
    EXPECT_EQ(Stored("eeprom", expected.size()), expected);
}

// Three cameras written at once.
class FlashSeveralTest : public FlashSafetyTest {
  protected:
    FlashSeveralTest() : FlashSafetyTest(3) {}

    std::vector<uint8_t> Expected(const std::string& protocol) const {
        std::vector<uint8_t> expected = image_;
        if (protocol == "eeprom") expected.resize(PaddedLength(image_.size()), 0);
        return expected;
    }
};

// Every camera holds the image byte for byte, with every protocol.
TEST_F(FlashSeveralTest, EveryCameraGetsTheWholeImage) {
    for (const char* protocol : kProtocols) {
        SCOPED_TRACE(protocol);
        const Run run = Flash({"--backend", "sim", "--json", "flash", "--all", "--yes",
                               "--protocol", protocol, path_});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("\"result\":\"success\"}"), std::string::npos) << run.out;
        const std::vector<uint8_t> expected = Expected(protocol);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Stored(protocol, expected.size(), i), expected);
    }
}

// A camera another program writes to is skipped before anything is sent to it; the others are
// written, and the run fails.
TEST_F(FlashSeveralTest, BusyCameraIsSkippedAndTheOthersAreWritten) {
    CaptureVideo holder(sim_);
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(sim_.Enumerate(devices), kStatusOk);
    ASSERT_EQ(holder.OpenDevice(&devices.at(1).id), kStatusOk);
    ASSERT_EQ(holder.LockWrites(), kStatusOk);
    const uint64_t before = sim_.camera(1).requestCount();

    const Run run = Flash({"--backend", "sim", "--json", "flash", "-d", "0,1,2", "--yes", path_});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(sim_.camera(1).requestCount(), before);
    EXPECT_NE(run.err.find("1 sim:1 \"Simulated Conference Camera\": the camera is busy"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"node\":\"sim:1\",\"id\":\"sim-port-1\","
                           "\"name\":\"Simulated Conference Camera\",\"result\":\"busy\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"result\":\"partial\"}"), std::string::npos) << run.out;
    for (size_t i : {0, 2})
        EXPECT_EQ(Stored("eeprom", Expected("eeprom").size(), i), Expected("eeprom"));
}

// A frame refused by one camera and another pulled out mid-write leave the third camera's
// image whole.
TEST_F(FlashSeveralTest, FailuresStayWithTheirCamera) {
    sim::SimCameraConfig refusing = QuickRestart();
    sim::SimFault frame;
    frame.node = 2;
    frame.selector = kSelectorEeprom;
    frame.scope = sim::SimFault::Scope::Only;
    frame.index = 4;
    refusing.faults.push_back(frame);
    sim_.camera(0).SetConfig(refusing);
    sim::SimCameraConfig leaving = QuickRestart();
    sim::SimFault gone;
    gone.scope = sim::SimFault::Scope::From;
    gone.index = 5;
    gone.unplug = true;
    gone.code = kStatusDeviceNotConnected;
    leaving.faults.push_back(gone);
    sim_.camera(1).SetConfig(leaving);

    const Run run = Flash({"--backend", "sim", "flash", "--all", "--yes", path_});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.out.find("sim:1: The device is disconnected! The upgrade is interrupted!"),
              std::string::npos)
        << run.out;
    // The results table: one row per camera.
    EXPECT_NE(run.out.find("failure  2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("success  1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("flashed 1 of 3 cameras"), std::string::npos) << run.out;
    EXPECT_EQ(Stored("eeprom", Expected("eeprom").size(), 2), Expected("eeprom"));
    EXPECT_NE(Stored("eeprom", Expected("eeprom").size(), 0), Expected("eeprom"));
}

#ifndef _WIN32  // POSIX signals; Windows console events cannot be sent to oneself like kill()
// An interrupt during the writes waits for every camera's write to end.
TEST_F(FlashSeveralTest, SignalWaitsForEveryCamera) {
    std::atomic<int> frames{0};
    sim_.camera(1).SetRequestHook([&](const sim::SimRequest& r) {
        if (r.selector == kSelectorEeprom && r.direction == kSet && ++frames == 2)
            ::kill(::getpid(), SIGTERM);
    });
    const Run run = Flash({"--backend", "sim", "--json", "flash", "--all", "--yes", path_});
    sim_.camera(1).SetRequestHook(nullptr);
    EXPECT_EQ(run.code, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.out.find("\"result\":\"success\"}"), std::string::npos) << run.out;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Stored("eeprom", Expected("eeprom").size(), i), Expected("eeprom"));
}
#endif

}  // namespace
}  // namespace camflash
