// The fault matrix of the uploads through the Linux backend: every request goes down to a
// UVCIOC_CTRL_QUERY ioctl that umockdev hands to a fake uvcvideo camera, which refuses it
// (EPIPE, a stalled control) or has left the bus (ENODEV from then on).
#include <gtest/gtest.h>

#include <cerrno>

#include "FaultRun.h"
#include "UvcTestBed.h"
#include "device/CaptureVideo.h"
#include "device/linux/LinuxBackend.h"
#include "upgrade/UpgradeProtocol.h"

using namespace camflash;
using namespace camflash::fault;
using camflash::test::CameraSpec;
using camflash::test::FakeUvcCamera;
using camflash::test::UvcTestBed;

namespace {

class UmockdevFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UvcTestBed::PreloadActive())
            GTEST_SKIP() << "umockdev's preload library could not be loaded";
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveTree(folder); }

    // One run on a fresh test bed; request `index` fails as `kind` when given.
    WorkerRun Run(int32_t mode, const std::string& path, std::optional<size_t> index = {},
                  FaultKind kind = FaultKind::Refuse) {
        UvcTestBed bed;
        FakeUvcCamera& fake = bed.AddCamera(CameraSpec{});
        LinuxBackend backend;
        std::vector<DeviceEntry> entries;
        EXPECT_EQ(backend.Enumerate(entries), kStatusOk);
        EXPECT_EQ(entries.size(), 1u);
        if (entries.size() != 1) return {};
        CaptureVideo video(backend);
        EXPECT_EQ(video.OpenDevice(&entries[0].id), kStatusOk);
        return RunWorker(video, mode, path, [&](size_t n) {
            if (!index || n != *index) return;
            if (kind == FaultKind::Gone)
                fake.Unplug();
            else
                fake.FailNextTransfer(EPIPE);
        });
    }

    size_t Matrix(int32_t mode, const std::string& path) {
        return RunFaultMatrix(mode, [&](std::optional<size_t> index, FaultKind kind) {
            return Run(mode, path, index, kind);
        });
    }

    std::string folder;
};

TEST_F(UmockdevFaultTest, EepromWriteFailsCleanlyAtEveryRequest) {
    EXPECT_EQ(Matrix(kUpgradeModeEeprom, WriteEepromImage(folder)), 200u);
}

TEST_F(UmockdevFaultTest, PacketUploadFailsCleanlyAtEveryRequest) {
    EXPECT_GE(Matrix(kUpgradeModePacket, WritePacketFile(folder)), 40u);
}

TEST_F(UmockdevFaultTest, BlockUploadFailsCleanlyAtEveryRequest) {
    EXPECT_EQ(Matrix(kUpgradeModeBlock, WriteBlockFile(folder)), 20u);
}

}  // namespace
