#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "GuiTestSupport.h"
#include "MainWindowHarness.h"
#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"
#include "res/MenuResources.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash::test {
namespace {

using Dlg = CCamFlashAgentDlg;

class UpgradeFlow : public MainWindowHarness {
  protected:
    // The file is closed, and so flushed, when the function returns, before the path is used by a
    // dialog or the upgrade.
    QString WriteFile(const QString& name, const std::vector<uint8_t>& bytes) {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Picks `path` in the real file dialog ("Upgrade File..."), or cancels it when empty.
    void ChooseFile(const QString& path) {
        auto ran = OnNextModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Boot images first, as they always were; packages beside them.
            EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("QVX Files(*.img)"),
                                                          UiText(kStringPackageFilter)}));
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            // selectFile fills the name box only once the dialog's folder view has caught up,
            // which under load can be after accept: then the dialog stays open for good. A
            // typed absolute path needs no view.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
                dialog->reject();
            }
        });
        button(Dlg::kIdUpgradeFile)->click();
        EXPECT_TRUE(*ran);
    }

    // The defaults are values a good run does not leave behind: if the progress window never
    // appears, shown stays false, the status texts stay empty and the position stays -1.
    struct ProgressSeen {
        bool shown = false;
        QString caption;
        QString initialStatus;
        bool initialCloseEnabled = true;
        QString finalStatus;
        int finalPosition = -1;
    };

    // Runs "Upgrade" and waits in the progress window until Close is enabled, then presses it.
    ProgressSeen RunUpgrade() {
        // Shared with the handler by value, so that it stays valid even if no modal window comes
        // up and the handler outlives this call.
        auto seen = std::make_shared<ProgressSeen>();
        OnNextModal([seen](QWidget* modal) {
            auto* dialog = qobject_cast<CProcessDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* close = static_cast<QPushButton*>(dialog->Control(CProcessDialog::kIdClose));
            auto* status = static_cast<QLabel*>(dialog->Control(CProcessDialog::kIdStatusLine));
            auto* bar = static_cast<QProgressBar*>(dialog->Control(CProcessDialog::kIdProgress));
            seen->shown = true;
            seen->caption = dialog->windowTitle();
            // The first status and the Close state are read before waiting, since the upgrade
            // changes both as it proceeds.
            seen->initialStatus = status->text();
            seen->initialCloseEnabled = close->isEnabled();
            // Close becoming enabled is taken as the end of the run, for success and failure
            // alike. Only then are the final text and position read.
            EXPECT_TRUE(WaitFor([&] { return close->isEnabled(); }));
            seen->finalStatus = status->text();
            seen->finalPosition = bar->value();
            close->click();
        });
        button(Dlg::kIdUpgrade)->click();
        return *seen;
    }
};

TEST_F(UpgradeFlow, WritesTheImageAndReportsSuccess) {
    Start(1);
    const auto image = BootImageBuilder::Synthetic(20000);
    const QString path = WriteFile(QStringLiteral("firmware.img"), image);
    ChooseFile(path);
    ASSERT_EQ(pathBox()->text(), path);

    const ProgressSeen seen = RunUpgrade();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, QStringLiteral("Upgrade"));
    EXPECT_EQ(seen.initialStatus, UiText(153));
    EXPECT_FALSE(seen.initialCloseEnabled);
    EXPECT_EQ(seen.finalStatus, UiText(151));
    EXPECT_EQ(seen.finalPosition, 100);

    // The camera holds the image, padded to 64 bytes.
    const auto eeprom = backend->camera(0).eeprom();
    // 20000 bytes are 312.5 blocks of 64, so padding makes them 20032. The memory is therefore at
    // least as large as the image, and only the image's own length is compared.
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
    // The main window is as it was: same path, same device, enabled.
    EXPECT_FALSE(window->upgradeRunning());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(pathBox()->text(), path);
    EXPECT_EQ(window->device()->moniker().key, "sim:0");
}

// The camera restarts after a good write; when it is back, the window opens it afresh through
// the normal selection (versions shown, path emptied) and a second upgrade reaches it.
TEST_F(UpgradeFlow, CameraBackAfterAnUpgradeIsOpenedAfreshAndTakesAnother) {
    Start(1);
    const auto image = BootImageBuilder::Synthetic(8192);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), image));
    ASSERT_EQ(RunUpgrade().finalStatus, UiText(151));
    // Its removal and return reach the window as hot-plug events, as from the system.
    EXPECT_TRUE(WaitFor([&] { return list()->count() == 0; }));
    EXPECT_EQ(list()->currentIndex(), -1);
    // The simulated camera comes back only when the test moves the clock. The empty list is
    // awaited first, because a count of 1 would otherwise be met at once by the camera that has
    // not left yet.
    clock->Advance(std::chrono::seconds(2));
    EXPECT_TRUE(WaitFor([&] { return list()->count() == 1; }));
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_TRUE(window->device()->IsOpen());
    EXPECT_EQ(Text(Dlg::kIdUsbVersion), QStringLiteral("V2.0.15"));
    EXPECT_TRUE(pathBox()->text().isEmpty());

    const auto second = BootImageBuilder::Synthetic(4096, 1, 7);
    ChooseFile(WriteFile(QStringLiteral("again.img"), second));
    EXPECT_EQ(RunUpgrade().finalStatus, UiText(151));
    const auto eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), eeprom.begin()));
}

TEST_F(UpgradeFlow, RejectedImageReportsFailure) {
    Start(1);
    // The name ends in .img and the file exists, so it passes the file choice and the path check.
    // It is refused only once the progress window is open.
    const std::string text = "this is not a boot image\n";
    ChooseFile(
        WriteFile(QStringLiteral("notes.img"), std::vector<uint8_t>(text.begin(), text.end())));
    const ProgressSeen seen = RunUpgrade();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.finalStatus, UiText(145));
    EXPECT_LT(seen.finalPosition, 100);
    EXPECT_TRUE(Requests(0, 7, kSet).empty());  // nothing reached the camera
}

TEST_F(UpgradeFlow, CameraRefusingFramesReportsFailure) {
    sim::SimCameraConfig config;
    sim::SimFault refuse;
    refuse.node = kMainUnit.node;
    // Selector 14 of the main unit carries the image frames. Scope and index keep their defaults
    // here, whereas the next test aims at a single frame.
    refuse.selector = 14;
    config.faults.push_back(refuse);
    Start(1, config);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), BootImageBuilder::Synthetic(8192)));
    const ProgressSeen seen = RunUpgrade();
    EXPECT_EQ(seen.finalStatus, UiText(145));
}

// Pulled out at the third frame: the worker's own request finds it gone, and the progress
// window says the device is disconnected rather than blaming the file.
TEST_F(UpgradeFlow, CameraPulledOutMidWriteIsReportedDisconnected) {
    sim::SimCameraConfig config;
    sim::SimFault pull;
    pull.node = kMainUnit.node;
    pull.selector = kSelectorEeprom;
    pull.scope = sim::SimFault::Scope::Only;
    // The index counts from 0, so 2 is the third frame. By then part of the image has been
    // written, and the position must still stay below 100.
    pull.index = 2;
    pull.unplug = true;
    config.faults.push_back(pull);
    Start(1, config);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), BootImageBuilder::Synthetic(32768)));
    const ProgressSeen seen = RunUpgrade();
    EXPECT_EQ(seen.finalStatus, UiText(167));
    EXPECT_LT(seen.finalPosition, 100);
    EXPECT_FALSE(window->upgradeRunning());
}

TEST_F(UpgradeFlow, LaunchChecksThePath) {
    Start(1);
    const QString file = WriteFile(QStringLiteral("gone.img"), BootImageBuilder::Synthetic(4096));
    struct Case {
        const char* what;
        QString path;
        int message;
    };
    const Case cases[] = {
        {"empty", QString(), 144},
        {"folder", folder.path(), 160},
        {"missing", QDir(folder.path()).filePath(QStringLiteral("none.img")), 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is put straight into the box, since the file dialog would not return an empty
        // path, a folder or a missing file as an accepted choice.
        pathBox()->setText(c.path);
        auto box = std::make_shared<MessageBoxSeen>();
        AnswerMessageBox(QMessageBox::Ok, box);
        button(Dlg::kIdUpgrade)->click();
        EXPECT_TRUE(box->shown);
        EXPECT_EQ(box->text, UiText(c.message));
        EXPECT_EQ(box->icon, QMessageBox::Warning);
        EXPECT_EQ(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box->title, QCoreApplication::applicationName());
        EXPECT_TRUE(Requests(0, 7, kSet).empty());
    }
    // Chosen, then deleted before "Upgrade".
    ChooseFile(file);
    // The file was there when it was chosen, so this shows that the path is checked again at the
    // moment of the click.
    ASSERT_TRUE(QFile::remove(file));
    auto box = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Ok, box);
    button(Dlg::kIdUpgrade)->click();
    EXPECT_EQ(box->text, UiText(160));
    // U+FF01 is the full-width exclamation mark; the text ends with it and not with the ASCII one.
    EXPECT_TRUE(UiText(160).endsWith(QChar(0xFF01)));
}

// Another program writing to the camera: Upgrade and the device commands say so and send
// nothing; once it lets go, the upgrade goes ahead.
TEST_F(UpgradeFlow, BusyCameraIsRefusedWithItsReason) {
    Start(1);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), BootImageBuilder::Synthetic(8192)));
    // A second CaptureVideo on the same backend plays the other program. It opens the same camera
    // by its identity and holds the write lock.
    CaptureVideo other(*backend);
    const DeviceIdentity camera = window->device()->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    ASSERT_EQ(other.LockWrites(), kStatusOk);
    // Counted after the other writer has opened and locked the camera, so that its own requests
    // are not included. The comparison further down covers both the refused upgrade and the
    // refused reboot.
    const uint64_t before = backend->camera(0).requestCount();

    auto box = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Ok, box);
    button(Dlg::kIdUpgrade)->click();
    EXPECT_TRUE(box->shown);
    EXPECT_EQ(box->text, UiText(kStringCameraBusy));
    EXPECT_EQ(box->icon, QMessageBox::Warning);

    // A fresh record, so that the text left by the first box can't satisfy the check after the
    // reboot command.
    box = std::make_shared<MessageBoxSeen>();
    // Two modal windows follow each other here. The handler for the second has to be registered
    // from within the first, before its Ok is clicked, because that click leads on to the busy
    // message.
    OnNextModal([box](QWidget* question) {
        AnswerMessageBox(QMessageBox::Ok, box);  // the box that follows the reboot question
        qobject_cast<QMessageBox*>(question)->button(QMessageBox::Ok)->click();
    });
    window->OnCommand(kCommandReboot);
    EXPECT_EQ(box->text, UiText(kStringCameraBusy));
    EXPECT_EQ(backend->camera(0).requestCount(), before);

    // Once the other writer is gone the upgrade runs, and the window lets go of the lock when
    // it ends (here refused by the image check, so that the camera does not restart).
    other.CloseDevice();
    const std::string text = "not an image";
    ChooseFile(
        WriteFile(QStringLiteral("notes.img"), std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(RunUpgrade().finalStatus, UiText(145));
    // Opening and locking from the second device succeeds only if the window gave up its lock when
    // the failed upgrade ended.
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    EXPECT_EQ(other.LockWrites(), kStatusOk);
}

// A camera another program streams from: a question first; No sends nothing, Yes upgrades.
TEST_F(UpgradeFlow, CameraInUseIsUpgradedOnlyAfterYes) {
    sim::SimCameraConfig config;
    config.inUse = true;
    Start(1, config);
    const auto image = BootImageBuilder::Synthetic(8192);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), image));
    const uint64_t before = backend->camera(0).requestCount();

    auto box = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::No, box);
    button(Dlg::kIdUpgrade)->click();
    EXPECT_TRUE(box->shown);
    EXPECT_EQ(box->text, UiText(kStringCameraInUse));
    EXPECT_EQ(box->icon, QMessageBox::Question);
    EXPECT_EQ(box->buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box->owner, window.get());
    EXPECT_EQ(backend->camera(0).requestCount(), before);

    auto progressShown = std::make_shared<bool>(false);
    OnNextModal([progressShown](QWidget* question) {
        OnNextModal([progressShown](QWidget* modal) {
            auto* dialog = qobject_cast<CProcessDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            *progressShown = true;
            auto* close = static_cast<QPushButton*>(dialog->Control(CProcessDialog::kIdClose));
            EXPECT_TRUE(WaitFor([&] { return close->isEnabled(); }));
            close->click();
        });
        auto* asked = qobject_cast<QMessageBox*>(question);
        ASSERT_NE(asked, nullptr);
        asked->button(QMessageBox::Yes)->click();
    });
    button(Dlg::kIdUpgrade)->click();
    EXPECT_TRUE(*progressShown);
    const auto eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
}

TEST_F(UpgradeFlow, CancelledChoiceEmptiesThePath) {
    Start(1);
    // Filled in first, so that the empty box at the end is the result of the cancelled choice and
    // not its starting state.
    pathBox()->setText(QStringLiteral("/tmp/earlier.img"));
    ChooseFile(QString());
    EXPECT_TRUE(pathBox()->text().isEmpty());
}

// A firmware package for the simulated camera's model, 1209:0001, or for `models`.
std::vector<uint8_t> Package(const std::vector<uint8_t>& image,
                             std::vector<std::pair<uint16_t, uint16_t>> models = {{0x1209, 1}},
                             const Ed25519Key* secret = nullptr) {
    PackOptions o;
    o.image = image;
    o.imageName = "room.img";
    o.version = "2.0.16";
    o.models = std::move(models);
    if (secret) o.secret = *secret;
    std::vector<uint8_t> cab;
    const PackageResult made = BuildPackage(o, cab);
    EXPECT_TRUE(made.ok()) << made.reason;
    return cab;
}

// A package for another model: a warning box with the reason before any progress window, and
// nothing reaches the camera.
TEST_F(UpgradeFlow, PackageForAnotherModelIsRefusedWithABox) {
    Start(1);
    const auto image = BootImageBuilder::Synthetic(8192);
    ChooseFile(WriteFile(QStringLiteral("update.cab"), Package(image, {{0x046d, 0x0825}})));
    backend->camera(0).ClearLog();
    auto box = std::make_shared<MessageBoxSeen>();
    auto progressShown = std::make_shared<bool>(false);
    // A progress window, should one open, is noted and closed once it is done.
    const auto closeProgress = [progressShown](QWidget* modal) {
        auto* dialog = qobject_cast<CProcessDialog*>(modal);
        if (dialog == nullptr) return false;
        *progressShown = true;
        auto* close = dialog->Control(CProcessDialog::kIdClose);
        WaitFor([&] { return close->isEnabled(); });
        static_cast<QPushButton*>(close)->click();
        return true;
    };
    OnNextModal([box, closeProgress](QWidget* modal) {
        if (closeProgress(modal)) return;
        auto* shown = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(shown, nullptr);
        box->shown = true;
        box->text = shown->text();
        box->icon = shown->icon();
        box->buttons = shown->standardButtons();
        OnNextModal([closeProgress](QWidget* next) { closeProgress(next); }, 1000);
        shown->button(QMessageBox::Ok)->click();
    });
    button(Dlg::kIdUpgrade)->click();
    WaitFor([] { return false; }, 1100);  // until the watch for a progress window has ended
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->text,
              QStringLiteral("This firmware package is for another camera model (this "
                             "camera is 1209:0001); nothing was written to the camera."));
    EXPECT_EQ(box->icon, QMessageBox::Warning);
    EXPECT_EQ(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(*progressShown);
    for (const auto& request : backend->camera(0).log()) {
        EXPECT_NE(request.direction, kSet) << "selector " << request.selector;
    }
    EXPECT_FALSE(window->upgradeRunning());
}

// A good package, signed by the key this computer trusts: the upgrade runs as for an image,
// with the package's payload.
TEST_F(UpgradeFlow, GoodPackageIsWrittenThroughTheProgressWindow) {
    Ed25519Key secret{};
    secret.fill(0x11);
    Ed25519Key trusted{};
    ASSERT_EQ(Ed25519PublicKeyOf(secret, trusted), kCryptoOk);
    ASSERT_TRUE(QDir().mkpath(keys));
    QFile key(QDir(keys).filePath(QStringLiteral("room.ed25519")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(reinterpret_cast<const char*>(trusted.data()), static_cast<qint64>(trusted.size()));
    key.close();
    QFile::setPermissions(keys, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Start(1);
    const auto image = BootImageBuilder::Synthetic(20000);
    ChooseFile(WriteFile(QStringLiteral("update.cab"), Package(image, {{0x1209, 1}}, &secret)));
    const ProgressSeen seen = RunUpgrade();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.initialStatus, UiText(153));
    EXPECT_EQ(seen.finalStatus, UiText(151));
    EXPECT_EQ(seen.finalPosition, 100);
    const auto eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
    EXPECT_FALSE(window->upgradeRunning());
}

TEST_F(UpgradeFlow, EnterDuringTheWriteEndsTheDialogAndTheWindowWaitsForTheWorker) {
    sim::SimCameraConfig config;
    // Slows the camera down, so that the worker is still writing 65536 bytes while the keys are
    // pressed and the main window is examined.
    config.delay = std::chrono::milliseconds(15);
    Start(1, config);
    const auto image = BootImageBuilder::Synthetic(65536);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), image));

    struct Seen {
        bool closedWhileWriting = false;
        bool windowDisabled = false;
        bool commandIgnored = false;
        std::shared_ptr<UpgradeRunner> worker;
    };
    auto seen = std::make_shared<Seen>();
    OnNextModal([this, seen](QWidget* modal) {
        auto* dialog = qobject_cast<CProcessDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The worker is kept by shared pointer, so its state can still be read after the dialog
        // that started it is gone.
        seen->worker = dialog->worker();
        ASSERT_TRUE(seen->worker);
        // Wait until frames flow, then press Enter with Close still disabled.
        EXPECT_TRUE(WaitFor([&] { return Requests(0, 14, kSet).size() >= 2; }));
        // Escape must leave the dialog open, while Return ends it even though Close is disabled.
        // The worker has to be still running afterwards, or the test would not cover closing
        // during a write.
        PressKey(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        PressKey(dialog, Qt::Key_Return);
        seen->closedWhileWriting = !dialog->isVisible() && seen->worker->running();
        // Once the dialog's run has ended, look at the main window while the worker still runs.
        auto* poll = new QTimer(window.get());
        // The click on Upgrade is still blocked at this stage, so the main window can be observed
        // only from a timer that fires while the window waits for the worker.
        QObject::connect(poll, &QTimer::timeout, window.get(), [this, seen, poll] {
            // Enabled with an upgrade running means the dialog has not returned yet. Once the
            // window is disabled, or the upgrade is over, the checks below run a single time.
            if (window->isEnabled() && window->upgradeRunning()) {
                return;  // still inside the dialog's run
            }
            // Stopped before the commands are tried: a box opened by them would run its own event
            // loop, and the timer would fire again inside it.
            poll->stop();
            poll->deleteLater();
            seen->windowDisabled = !window->isEnabled() && seen->worker->running();
            auto box = std::make_shared<MessageBoxSeen>();
            // No box is expected. The handler is there so that an unexpected one is answered and
            // recorded instead of blocking the test.
            AnswerMessageBox(QMessageBox::Ok, box, 100);
            window->OnCommand(kCommandReboot);
            window->OnTimer(Dlg::kTimerReboot);
            // Requests to selector 24 are the reboot. Neither the command nor the reboot timer may
            // cause one while the worker is writing.
            seen->commandIgnored = !box->shown && Requests(0, 24, kSet).empty();
        });
        poll->start(5);
    });
    button(Dlg::kIdUpgrade)->click();

    EXPECT_TRUE(seen->closedWhileWriting);
    EXPECT_TRUE(seen->windowDisabled);
    EXPECT_TRUE(seen->commandIgnored);
    // The handler returned only after the worker had ended; its write completed.
    ASSERT_TRUE(seen->worker);
    EXPECT_FALSE(seen->worker->running());
    EXPECT_FALSE(window->upgradeRunning());
    EXPECT_TRUE(window->isEnabled());
    const auto eeprom = backend->camera(0).eeprom();
    ASSERT_GE(eeprom.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
    // Checked once more after the worker has ended, so a reboot that was merely put off until then
    // would be noticed too.
    EXPECT_TRUE(Requests(0, 24, kSet).empty());
}

// Here the loss is reported by the main window to the open progress window, while in the pull-out
// test above the worker's own request discovers it. Both end with text 167.
TEST_F(UpgradeFlow, DeviceLostReachesTheProgressWindow) {
    sim::SimCameraConfig config;
    config.delay = std::chrono::milliseconds(15);
    Start(1, config);
    ChooseFile(WriteFile(QStringLiteral("firmware.img"), BootImageBuilder::Synthetic(32768)));
    auto lostText = std::make_shared<QString>();
    auto closeEnabled = std::make_shared<bool>(false);
    auto stop = std::make_shared<int>(0);
    OnNextModal([&, lostText, closeEnabled, stop](QWidget* modal) {
        auto* dialog = qobject_cast<CProcessDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Waits for the first frame, so that the loss arrives during the write and not before it
        // has begun.
        EXPECT_TRUE(WaitFor([&] { return !Requests(0, 14, kSet).empty(); }));
        window->OnUpgradeDeviceLost();
        *lostText = static_cast<QLabel*>(dialog->Control(CProcessDialog::kIdStatusLine))->text();
        *closeEnabled = dialog->Control(CProcessDialog::kIdClose)->isEnabled();
        *stop = dialog->stopRequested();
        // The values are read before this click, since the dialog ends with it. Close has to be
        // enabled by the loss itself, even though the worker may not have finished.
        static_cast<QPushButton*>(dialog->Control(CProcessDialog::kIdClose))->click();
    });
    button(Dlg::kIdUpgrade)->click();
    EXPECT_EQ(*lostText, UiText(167));
    EXPECT_TRUE(*closeEnabled);
    EXPECT_EQ(*stop, 1);
    // The main window's display was cleared.
    EXPECT_EQ(Text(Dlg::kIdUsbVersion), QStringLiteral("-"));
    // With its device gone the window offers no further upgrade, and the click has returned only
    // after the running one was over.
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    EXPECT_FALSE(window->upgradeRunning());
}

}  // namespace
}  // namespace camflash::test
