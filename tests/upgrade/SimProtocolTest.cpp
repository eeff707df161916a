// The three upload protocols end to end against the simulated camera's firmware model.
#include <gtest/gtest.h>

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::test {
namespace {

// The worker runs on the test's own thread, so its messages are complete when it returns; success
// must leave exactly one, status 1.
TEST(SimProtocol, WorkedExamplesLandInTheEepromByteForByte) {
    const std::vector<std::pair<uint32_t, uint8_t>> examples = {
        {1000, 0x00}, {3000, 0x00}, {70000, 0x0E}, {100000, 0x0C}, {200000, 0x0E}, {524288, 0x0E}};
    TempDir dir;
    for (const auto& [length, control] : examples) {
        SCOPED_TRACE(length);
        SimRig rig;
        ASSERT_TRUE(rig.video.IsOpen());
        const std::vector<uint8_t> image = MakeBootImage(length, control);
        JobRig job(rig.video, dir.Write("fw.img", image), kUpgradeModeEeprom);
        EXPECT_EQ(EepromUpgradeWorker(*job.job), kEepromExitOk);
        EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
        std::vector<uint8_t> padded = image;
        padded.resize(PaddedLength(length), 0);
        const std::vector<uint8_t> eeprom = rig.camera.eeprom();
        // std::equal with three iterators reads as many bytes from the EEPROM as the padded image
        // has, so a shorter EEPROM must end the test first.
        ASSERT_GE(eeprom.size(), padded.size());
        EXPECT_TRUE(std::equal(padded.begin(), padded.end(), eeprom.begin()));
    }
}

TEST(SimProtocol, EepromFaults) {
    struct Case {
        const char* name;
        sim::SimCameraConfig config;
        int32_t exitCode;
        bool stillOpen;
    };
    auto with = [](auto change) {
        sim::SimCameraConfig c;
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"completion 0", with([](auto& c) { c.completion = 0; }), kEepromExitWriteFailed, true},
        {"completion 2", with([](auto& c) { c.completion = 2; }), kEepromExitWriteFailed, true},
        {"completion 0xFF", with([](auto& c) { c.completion = 0xFF; }), kEepromExitWriteFailed,
         true},
        {"start refused", with([](auto& c) {
             c.faults = {sim::SimFault{2, 7u}};
         }),
         kEepromExitStartRefused, true},
        {"fifth frame refused", with([](auto& c) {
             // Requests on the selector are counted from 0, so number 4 is the fifth; Scope::Only
             // lets the others through.
             c.faults = {sim::SimFault{2, 14u, sim::SimFault::Scope::Only, 4}};
         }),
         kEepromExitWriteFailed, true},
        {"camera gone at the tenth request", with([](auto& c) {
             // Node 0 without a selector counts every request, so 9 is the tenth, and from there
             // on the camera is gone for good.
             c.faults = {sim::SimFault{0, std::nullopt, sim::SimFault::Scope::From, 9,
                                       kStatusDeviceNotConnected, true}};
         }),
         kEepromExitWriteFailed, false},
    };
    TempDir dir;
    // The image must be long enough for the write to get to its fifth frame and tenth request, or
    // those two faults would never strike.
    const std::string path = dir.Write("fw.img", MakeBootImage(40000, 0x06));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(c.config);
        JobRig job(rig.video, path, kUpgradeModeEeprom);
        EXPECT_EQ(EepromUpgradeWorker(*job.job), c.exitCode);
        // A lost camera ends with the same exit code as a failed write, so only the message and
        // the closed device tell the two apart.
        const Message report =
            c.stillOpen ? Message{WM_UPGRADE_STATUS, 2} : Message{WM_UPGRADE_DEVICE_LOST, 0};
        EXPECT_EQ(job.messages(), (std::vector<Message>{report}));
        EXPECT_EQ(rig.video.IsOpen(), c.stillOpen);
    }
}

TEST(SimProtocol, PacketUploadDeliversTheFileAndPassesThePollOn) {
    TempDir dir;
    SimRig rig;
    // 17717 bytes make 300 full packets of 59 and a last one of 17, so 301 in all, more than a
    // one-byte packet number can count without wrapping.
    const std::vector<uint8_t> file = MakeBytes(59 * 300 + 17);
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModePacket);
    EXPECT_EQ(PacketUploadWorker(*job.job), 0);
    EXPECT_EQ(rig.camera.packetData(), file);
    std::vector<uint32_t> statuses;
    for (const Message& m : job.messages())
        if (m.message == WM_UPGRADE_STATUS) statuses.push_back(m.wParam);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{3, 4, 5, 1}));
    // One pause follows each of 3, 4 and 5 and none the final 1. JobRig only records them, so the
    // test does not wait the 1.5 seconds.
    EXPECT_EQ(job.pauses, (std::vector<uint32_t>{500, 500, 500}));
}

TEST(SimProtocol, BlockUploadDeliversTheFile) {
    TempDir dir;
    SimRig rig;
    // 2660 bytes: five full blocks of 512 and a last one of 100.
    const std::vector<uint8_t> file = MakeBytes(512 * 5 + 100);
    JobRig job(rig.video, dir.Write("fw.bin", file), kUpgradeModeBlock);
    EXPECT_EQ(BlockUploadWorker(*job.job), 0);
    const std::vector<uint8_t> received = rig.camera.blockData();
    ASSERT_GE(received.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), received.begin()));
    EXPECT_EQ(job.messages().back(), (Message{WM_UPGRADE_STATUS, 1}));
    for (const Message& m : job.messages()) EXPECT_NE(m.message, WM_UPGRADE_SEND_FAILED);
}

TEST(SimProtocol, BlockUploadThatTheCameraRejectsIsNotReportedAsSuccess) {
    TempDir dir;
    sim::SimCameraConfig config;
    config.pollSequence = {3};
    SimRig rig(config);
    JobRig job(rig.video, dir.Write("fw.bin", MakeBytes(2000)), kUpgradeModeBlock);
    // The exit code is 0 as for an accepted upload, so the camera's verdict shows only in the last
    // message, status 2 instead of 1.
    EXPECT_EQ(BlockUploadWorker(*job.job), 0);
    EXPECT_EQ(job.messages().back(), (Message{WM_UPGRADE_STATUS, 2}));
}

TEST(SimProtocol, ThreadMessageUploadDeliversTheFile) {
    SimRig rig;
    rig.video.SetUploadSleep([](uint32_t) {});
    rig.video.StartThread();
    const std::vector<uint8_t> file = MakeBytes(1000);
    rig.video.PostThreadMessage(WM_CAPTURE_UPLOAD, 1, static_cast<uint32_t>(file.size()));
    // 1000 bytes give 16 packets of 59 and a last one of 56, 17 in all; each message takes
    // ownership of its packet.
    for (size_t at = 0, seq = 0; at < file.size(); at += 59, ++seq) {
        auto packet = std::make_unique<CaptureVideo::UploadPacket>(MakeDataPacket(
            static_cast<uint8_t>(seq), file.data() + at, std::min<size_t>(59, file.size() - at)));
        rig.video.PostThreadMessage(WM_CAPTURE_UPLOAD, 3, 0, std::move(packet));
    }
    // The messages are handled on the video's own thread; without this wait the checks below would
    // race with it.
    rig.video.WaitUploadIdle();
    EXPECT_EQ(rig.camera.packetData(), file);
    EXPECT_EQ(rig.video.uploadState().status, 1);
    EXPECT_EQ(rig.video.uploadState().percent, 102);  // 1020 of 1020 in steps of 10
    EXPECT_TRUE(rig.video.uploadState().pollStopped);
}

}  // namespace
}  // namespace camflash::test
