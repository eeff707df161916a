#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "GuiTestSupport.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "res/qt/UiText.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/ui/qt/CProcessDialog.h"

namespace camflash::test {
namespace {

// The window without a worker (no file): its rendering of messages and ticks.
class ProgressDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        SetInterfaceLanguage(Language::English);
        CProcessDialog::timerPeriodMs = 60 * 60 * 1000;  // ticks come from the test
    }
    void TearDown() override { CProcessDialog::timerPeriodMs = kProgressTimerMs; }

    void Open(int32_t mode) {
        dialog = std::make_unique<CProcessDialog>();
        dialog->UpgradeMode = mode;
        dialog->OnInitDialog();
        dialog->show();
    }
    int bar() const {
        return static_cast<QProgressBar*>(dialog->Control(CProcessDialog::kIdProgress))->value();
    }
    QString status() const {
        return static_cast<QLabel*>(dialog->Control(CProcessDialog::kIdStatusLine))->text();
    }
    bool closeEnabled() const { return dialog->Control(CProcessDialog::kIdClose)->isEnabled(); }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) dialog->OnTimer(kProgressTimerId);
    }

    std::unique_ptr<CProcessDialog> dialog;
};

TEST_F(ProgressDialog, OpensWithTextsAndNoWorkerWithoutAFile) {
    Open(kUpgradeModeEeprom);
    EXPECT_EQ(dialog->windowTitle(), UiText(162));
    EXPECT_EQ(status(), UiText(153));
    EXPECT_EQ(static_cast<QPushButton*>(dialog->Control(CProcessDialog::kIdClose))->text(),
              UiText(166));
    EXPECT_FALSE(closeEnabled());
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(dialog->worker(), nullptr);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

// The presenter decides (ProcessDialogPresenterTest, ProgressModelTest); the window shows it.
TEST_F(ProgressDialog, RendersWhatThePresenterDecides) {
    Open(kUpgradeModeEeprom);
    dialog->WindowProc(WM_UPGRADE_STATUS, 1);
    EXPECT_EQ(status(), UiText(153));  // a status shows at the next tick
    Tick();
    EXPECT_EQ(bar(), 100);
    EXPECT_EQ(status(), UiText(151));
    EXPECT_TRUE(closeEnabled());
    EXPECT_EQ(dialog->upgradeStatus(), 1);
    // Close ends the window.
    static_cast<QPushButton*>(dialog->Control(CProcessDialog::kIdClose))->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ProgressDialog, ThirtyQuietTicksLeaveTheBarAtThirty) {
    Open(kUpgradeModeEeprom);
    Tick(30);
    EXPECT_EQ(bar(), 30);
    EXPECT_EQ(status(), UiText(153));
}

TEST_F(ProgressDialog, EscapeAndTheCloseBoxAreIgnoredEnterEndsTheRun) {
    Open(kUpgradeModeEeprom);
    PressKey(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();  // a close request from the window manager while Close is disabled
    EXPECT_TRUE(dialog->isVisible());
    PressKey(dialog.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ProgressDialog, DestructionAsksTheWorkerToStop) {
    Open(kUpgradeModePacket);
    const auto job = dialog->job();
    EXPECT_EQ(job->stopRequested.load(), 0);
    EXPECT_TRUE(job->IsAttached());
    dialog.reset();
    EXPECT_EQ(job->stopRequested.load(), 1);
    EXPECT_FALSE(job->IsAttached());
}

TEST(ProgressDialogWorker, WindowGoingWithoutAnEventLoopReleasesTheWorker) {
    SetInterfaceLanguage(Language::English);
    sim::SimCameraConfig config;
    config.delay = std::chrono::milliseconds(2);
    SimBackend backend(1, config, sim::SimClock::Manual());
    CaptureVideo device(backend);
    std::vector<DeviceEntry> entries;
    ASSERT_GE(backend.Enumerate(entries), 0);
    ASSERT_GE(device.OpenDevice(&entries.at(0).id), 0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("firmware.img")).toStdString();
    const auto image = BootImageBuilder::Synthetic(4096);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    // The packet upload reports progress after its packets; nothing here runs the event loop,
    // so its first report waits for a window thread that never answers.
    auto dialog = std::make_unique<CProcessDialog>();
    dialog->UpgradeMode = kUpgradeModePacket;
    dialog->filePath = QString::fromStdString(path);
    dialog->device = &device;
    dialog->OnInitDialog();
    auto worker = dialog->worker();
    ASSERT_TRUE(worker);
    // The start packet and the first data packet; its report follows at once.
    while (backend.camera(0).requestCount() < 2 && worker->running()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dialog.reset();  // the window goes: the waiting report is released
    worker.reset();  // joins the worker, which must now run to its end
    bool finishSent = false;
    for (const auto& r : backend.camera(0).log()) {
        finishSent = finishSent || (r.selector == 9 && r.direction == kSet && r.bytes.size() > 20 &&
                                    r.bytes[20] == 3);
    }
    EXPECT_TRUE(finishSent);
}

}  // namespace
}  // namespace camflash::test
