/*
 * Drives the main window the way a user, a hotplug event or a timer would, and checks the rows,
 * the buttons, the camera's request log and the configuration file. Message boxes run modally
 * inside the call that opens them, so a test arms AnswerMessageBox first, then triggers the
 * action, and can read the recorded box as soon as the action returns. To show that no box
 * appears, a test arms a short watch and runs the event loop past its end. Tests that loop over
 * cases drop the window and the backend between rounds, because Start would otherwise reuse the
 * old backend. The last test needs no window and reads the menu tables directly.
 */
#include <unistd.h>

#include <QKeyEvent>
#include <QMenuBar>
#include <cstdio>

#include "GuiTestSupport.h"
#include "MainWindowHarness.h"
#include "res/MenuResources.h"

namespace camflash::test {
namespace {

using Dlg = CCamFlashAgentDlg;
const QString kDash = QStringLiteral("-");

class MainWindow : public MainWindowHarness {};

TEST_F(MainWindow, StartsWithTheFirstCameraOpen) {
    Start(2);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("CamFlashAgent V1.3(Cypress)"));
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_EQ(list()->itemText(0), QStringLiteral("Simulated Conference Camera"));
    EXPECT_EQ(window->device()->moniker().key, "sim:0");
    EXPECT_EQ(window->device()->deviceName, "Simulated Conference Camera");
    // Order as in Rows: camera, AF, MCU, USB. The simulated camera yields only a USB version here,
    // and a row without a version shows a dash.
    EXPECT_EQ(Rows(), (std::vector<QString>{kDash, kDash, kDash, QStringLiteral("V2.0.15")}));
    EXPECT_TRUE(Enabled(Dlg::kIdUpgradeFile));
    EXPECT_TRUE(Enabled(Dlg::kIdUpgrade));
    EXPECT_TRUE(button(Dlg::kIdUpgrade)->isDefault());
    EXPECT_TRUE(window->Control(Dlg::kIdVerifyCheck)->isHidden());
    // Labels and buttons from the string table.
    EXPECT_EQ(Text(Dlg::kIdDevicesLabel), QStringLiteral("Devices"));
    EXPECT_EQ(Text(Dlg::kIdUsbLabel), QStringLiteral("USB Version"));
    EXPECT_EQ(Text(Dlg::kIdUpgradeFile), QStringLiteral("Upgrade File..."));
    EXPECT_EQ(Text(Dlg::kIdUpgrade), QStringLiteral("Upgrade"));
    // The second camera was listed, not opened.
    EXPECT_TRUE(backend->camera(1).log().empty());
}

TEST_F(MainWindow, StartsWithoutCameras) {
    Start(0);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(list()->currentIndex(), -1);
    EXPECT_EQ(Rows(), (std::vector<QString>(4, kDash)));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgradeFile));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    EXPECT_FALSE(window->device()->IsOpen());
}

TEST_F(MainWindow, ChineseTextsComeFromTheTable) {
    // Set before Start so that the window is built with Chinese texts. TearDown switches back to
    // English.
    SetInterfaceLanguage(Language::Chinese);
    Start(1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("相机固件助手 V1.3(Cypress)"));
    const std::pair<int, int> controls[] = {
        {Dlg::kIdDevicesLabel, 165}, {Dlg::kIdCameraLabel, 139}, {Dlg::kIdAfLabel, 140},
        {Dlg::kIdMcuLabel, 141},     {Dlg::kIdUsbLabel, 190},    {Dlg::kIdUpgradeFile, 164},
        {Dlg::kIdUpgrade, 162},      {Dlg::kIdVerifyCheck, 173}};
    // Each control is compared with the table entry itself, so a changed translation needs no
    // change here, while a control wired to the wrong string id fails.
    for (const auto& [id, stringId] : controls) {
        EXPECT_EQ(Text(id), QString::fromUtf8(LoadString(stringId, Language::Chinese))) << id;
    }
}

TEST_F(MainWindow, SelectingACameraThatCannotOpenClearsTheDisplay) {
    Start(2);
    pathBox()->setText(QStringLiteral("/tmp/chosen.img"));
    // The camera leaves before the list has been refilled; the user picks it anyway.
    backend->camera(1).Unplug();
    auto seen = std::make_shared<MessageBoxSeen>();
    // Armed before the selection, because a box would open inside the activated handler and block
    // there until answered.
    AnswerMessageBox(QMessageBox::Ok, seen, 300);
    // Changing the index from code does not emit activated, which Qt reserves for user choices, so
    // the signal is emitted by hand.
    list()->setCurrentIndex(1);
    emit list()->activated(1);
    EXPECT_EQ(Rows(), (std::vector<QString>(4, kDash)));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgradeFile));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    EXPECT_TRUE(pathBox()->text().isEmpty());
    EXPECT_FALSE(window->device()->IsOpen());
    // The condition never holds, so this simply runs the event loop for 400 ms. That outlasts the
    // 300 ms watch, catching a box that opens late and leaving no watch behind for the next step.
    WaitFor([] { return false; }, 400);
    EXPECT_FALSE(seen->shown);

    // Choosing the first entry again opens it and clears the chosen path.
    list()->setCurrentIndex(0);
    emit list()->activated(0);
    EXPECT_EQ(Text(Dlg::kIdUsbVersion), QStringLiteral("V2.0.15"));
    EXPECT_TRUE(Enabled(Dlg::kIdUpgrade));
}

TEST_F(MainWindow, ACameraInRecoveryGetsOneWarningBox) {
    sim::SimSettings settings;
    settings.cameras = 2;
    // Camera 1 gets its own copy of the common camera settings, so that only this one is in
    // recovery and camera 0 stays normal.
    settings.only[1] = settings.camera;
    settings.only[1].recovery = true;
    // Built by hand because MakeBackend gives its cameras one shared configuration. Start then
    // finds this backend and keeps it.
    backend = std::make_unique<SimBackend>(settings, clock);
    auto seen = std::make_shared<MessageBoxSeen>();
    // The warning opens while Start is still running, so the answer must be armed before it; armed
    // afterwards, it would come too late and Start would be stuck in the modal loop.
    AnswerMessageBox(QMessageBox::Ok, seen);
    Start();
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->text,
              QString::fromUtf8(LoadString(kStringCameraInRecovery, Language::English)));
    EXPECT_EQ(seen->icon, QMessageBox::Warning);
    EXPECT_EQ(seen->buttons, QMessageBox::Ok);
    // The camera in recovery is reported but not listed: two cameras leave one entry.
    EXPECT_EQ(list()->count(), 1);
    // The same device staying: no second box at the next refill.
    auto again = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Ok, again, 300);
    // Calls the refill directly instead of unplugging something, so the set of devices is
    // unchanged and a box could only be a repeated warning.
    window->presenter().OnDeviceChange();
    WaitFor([] { return false; }, 400);
    EXPECT_FALSE(again->shown);
}

TEST_F(MainWindow, VersionRowsFollowTheRecord) {
    Start(1);
    // Covers both kinds of missing value. A version of "-" reduces the row to a dash even when a
    // date is known, as with afVersion; a date of "-" after a real version is printed as it is,
    // giving "V2.1.0 -".
    DeviceInfo info;
    info.cameraVersion = "1.4.2";
    info.cameraDate = "2026-03-09";
    info.afVersion = "-";
    info.afDate = "2025-11-20";
    info.mcuVersion = "2.1.0";
    info.mcuDate = "-";
    info.usbVersion = "-";
    window->ShowDeviceInfo(&info);
    EXPECT_EQ(Rows(), (std::vector<QString>{QStringLiteral("V1.4.2 2026-03-09"), kDash,
                                            QStringLiteral("V2.1.0 -"), kDash}));
    EXPECT_TRUE(Enabled(Dlg::kIdUpgrade));  // enabled even when rows show "-"
    // A null record means that there is no device: the rows return to dashes and the buttons are
    // disabled, unlike a record whose fields are merely "-".
    window->ShowDeviceInfo(nullptr);
    EXPECT_EQ(Rows(), (std::vector<QString>(4, kDash)));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
}

TEST_F(MainWindow, EscapeAndEnterNeverCloseIt) {
    Start(1);
    PressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    // Enter presses the default button: Upgrade with no file asks for one and stays open.
    auto seen = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Ok, seen);
    // PressKey sends to the focus widget, so the focus decides which control receives Return.
    button(Dlg::kIdUpgrade)->setFocus();
    PressKey(window.get(), Qt::Key_Return);
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->text, UiText(144));
    EXPECT_TRUE(window->isVisible());
    // Even a direct accept, which ends an ordinary QDialog, must leave this window open.
    window->accept();
    EXPECT_TRUE(window->isVisible());
    // The close box ends the run.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing yields Rejected; the language commands below end the window with the same result.
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(MainWindow, HotplugRefillKeepsTheOpenCameraSelected) {
    // Two cameras exist in the backend but camera 1 starts unplugged, so it can arrive later under
    // its own key, "sim:1".
    Start(2, {}, {1});
    ASSERT_EQ(list()->count(), 1);
    backend->camera(1).Replug();
    // The refill arrives through the event loop, so the list is polled rather than read right
    // after Replug.
    ASSERT_TRUE(WaitFor([&] { return list()->count() == 2; }));
    EXPECT_EQ(list()->currentIndex(), 0);
    // Both cameras carry the same display name, so the moniker key is what tells the entries
    // apart.
    EXPECT_EQ(window->monikers().at(1).key, "sim:1");
    EXPECT_EQ(Text(Dlg::kIdUsbVersion), QStringLiteral("V2.0.15"));
    EXPECT_EQ(backend->camera(1).log().size(), 0u);  // listed, not opened

    // The open camera leaves: no entry selected, the old versions stay, buttons enabled.
    backend->camera(0).Unplug();
    ASSERT_TRUE(WaitFor([&] { return list()->count() == 1; }));
    // The remaining entry is a different camera from the open one. Selecting it would suggest that
    // the versions on display belong to it, so the index goes to -1.
    EXPECT_EQ(list()->currentIndex(), -1);
    EXPECT_EQ(list()->itemText(0), QStringLiteral("Simulated Conference Camera"));
    EXPECT_EQ(window->monikers().at(0).key, "sim:1");
    EXPECT_EQ(Text(Dlg::kIdUsbVersion), QStringLiteral("V2.0.15"));
    EXPECT_TRUE(Enabled(Dlg::kIdUpgrade));
    EXPECT_EQ(window->device()->moniker().key, "sim:0");  // closed only by a failing request
}

TEST_F(MainWindow, CameraArrivingWhileNoneIsOpenIsListedOnly) {
    Start(1, {}, {0});
    ASSERT_EQ(list()->count(), 0);
    backend->camera(0).Replug();
    ASSERT_TRUE(WaitFor([&] { return list()->count() == 1; }));
    // Arrival alone neither selects nor opens a camera; that takes a choice in the list.
    EXPECT_EQ(list()->currentIndex(), -1);
    EXPECT_FALSE(window->device()->IsOpen());
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
}

TEST_F(MainWindow, DeviceLostWithoutProgressWindowClearsTheDisplay) {
    Start(1);
    pathBox()->setText(QStringLiteral("/tmp/x.img"));
    // Called directly, with no upgrade running and so no progress window to tell about the loss.
    window->OnUpgradeDeviceLost();
    EXPECT_EQ(Rows(), (std::vector<QString>(4, kDash)));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    EXPECT_TRUE(pathBox()->text().isEmpty());
    EXPECT_TRUE(window->device()->IsOpen());  // not closed here
}

TEST_F(MainWindow, Timer1RebootsClosesAndClearsOnce) {
    Start(1);
    // Drops the requests made while opening, so the log size checked below counts only what the
    // timer causes.
    backend->camera(0).ClearLog();
    window->SetTimer(Dlg::kTimerReboot, 10);
    // The closed device is the sign that the handler ran. The reboot request must be sent before
    // that, since a closed device can no longer carry it.
    ASSERT_TRUE(WaitFor([&] { return !window->device()->IsOpen(); }));
    const auto reboots = Requests(0, 24, kSet);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].bytes, std::vector<uint8_t>{0});
    // Requests filters by unit, selector and direction; the unfiltered log shows that nothing else
    // was sent along with the reboot.
    EXPECT_EQ(backend->camera(0).log().size(), 1u);
    EXPECT_EQ(Rows(), (std::vector<QString>(4, kDash)));
    EXPECT_FALSE(Enabled(Dlg::kIdUpgrade));
    // Ten periods of the 10 ms timer, enough for a second shot to show up if the handler did not
    // stop it.
    WaitFor([] { return false; }, 100);  // a repeating timer would fire again meanwhile
    EXPECT_EQ(backend->camera(0).reboots(), 1u);
    EXPECT_EQ(Requests(0, 24, kSet).size(), 1u);
}

TEST_F(MainWindow, DeviceCommandsAskFirst) {
    struct Case {
        int command;
        int question;
        uint32_t selector;
        QMessageBox::StandardButton answer;
        bool open;
        size_t sent;
    };
    // One row per command, answer and device state. For example, the first row answers the reboot
    // question with Ok on an open camera and expects one SET on selector 24 holding a single zero
    // byte; Cancel expects none. The last two rows have no camera: the question is still asked,
    // but Ok leads to nothing.
    const Case cases[] = {
        {kCommandReboot, 187, 24, QMessageBox::Ok, true, 1},
        {kCommandReboot, 187, 24, QMessageBox::Cancel, true, 0},
        {kCommandFactoryDefault, 188, 10, QMessageBox::Ok, true, 1},
        {kCommandFactoryDefault, 188, 10, QMessageBox::Cancel, true, 0},
        {kCommandReboot, 187, 24, QMessageBox::Ok, false, 0},
        {kCommandFactoryDefault, 188, 10, QMessageBox::Ok, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.command << " answer " << c.answer << " open " << c.open);
        // Start keeps an existing backend, so without this reset the rows without a camera would
        // still run on the previous one. The window of the last round is already gone at this
        // point.
        backend.reset();
        Start(c.open ? 1 : 0);
        auto seen = std::make_shared<MessageBoxSeen>();
        AnswerMessageBox(c.answer, seen);
        EXPECT_TRUE(window->OnCommand(c.command));
        EXPECT_TRUE(seen->shown);
        EXPECT_EQ(seen->text, UiText(c.question));
        EXPECT_EQ(seen->title, QCoreApplication::applicationName());
        EXPECT_EQ(seen->icon, QMessageBox::Warning);
        EXPECT_EQ(seen->buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(seen->owner, window.get());
        // Without an open device the backend was built with zero cameras, so there is no camera 0
        // whose log could be read.
        if (c.open) {
            const auto sent = Requests(0, c.selector, kSet);
            ASSERT_EQ(sent.size(), c.sent);
            if (c.sent == 1) {
                EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{0});
            }
        }
        // No second box follows.
        auto after = std::make_shared<MessageBoxSeen>();
        // Catches a follow-up message, such as a failure report after Ok without a device.
        AnswerMessageBox(QMessageBox::Ok, after, 200);
        WaitFor([] { return false; }, 250);
        EXPECT_FALSE(after->shown);
        // Must come before the next round's backend reset, because the window still refers to that
        // backend.
        window.reset();
    }
}

TEST_F(MainWindow, LanguageCommandsWriteTheSettingAndStartANewCopy) {
    struct Case {
        int command;
        const char* value;
        bool visibleAtLaunch;
    };
    // The window runs in English. Switching to Chinese hides it before the new copy is launched,
    // while choosing English again launches with the window still visible; both end with it
    // closed.
    const Case cases[] = {{kCommandChinese, "Chinese", false}, {kCommandEnglish, "English", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts each round without a file, so the expected content is exactly the section and key
        // that the command writes.
        QFile::remove(QString::fromStdString(paths.besideExecutable));
        launched.clear();
        visibleAtLaunch.clear();
        configAtLaunch.clear();
        backend.reset();
        Start(1);
        EXPECT_TRUE(window->OnCommand(c.command));
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0], QStringLiteral("/opt/CamFlashAgent/CamFlashAgent"));
        EXPECT_EQ(visibleAtLaunch[0], c.visibleAtLaunch);
        // The text was read inside the launcher, which proves that the setting is on disk before
        // the new copy starts and could read it.
        EXPECT_EQ(configAtLaunch[0], std::string("[Settings]\nlanguage=") + c.value + "\n");
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Rejected);
        window.reset();
    }
    // The language in use is written again, keeping the rest of the file.
    {
        // The inner scope closes the file, and so flushes it, before the window reads or rewrites
        // it.
        QFile file(QString::fromStdString(paths.besideExecutable));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Other]\nkey=1\n[Settings]\nlanguage=English\n");
    }
    launched.clear();
    backend.reset();
    Start(1);
    window->OnCommand(kCommandEnglish);
    EXPECT_EQ(ReadConfig(), "[Other]\nkey=1\n[Settings]\nlanguage=English\n");
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(MainWindow, LanguageThatCannotBeSavedIsReported) {
    const QString config = QString::fromStdString(paths.besideExecutable);
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\nlanguage=English\n");
    }
    // Owner read only: ReadConfig can still read the file at the end, while the save has no
    // permission to write.
    QFile::setPermissions(config, QFileDevice::ReadOwner);
    Start(1);
    // Standard error of the command, through a file in place of descriptor 2.
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Empties the buffer while descriptor 2 still points to the real standard error, so earlier
    // output does not land in the capture.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, so that it can be put back after the
    // command.
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    window->OnCommand(kCommandChinese);
    // Must run before the descriptor is restored, or text still in the buffer would go to the real
    // standard error and be missing from the capture.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    std::string said(4096, '\0');
    // Reads at most 4096 bytes and shrinks the string to what was read, so no trailing zero bytes
    // remain.
    said.resize(std::fread(said.data(), 1, said.size(), capture));
    std::fclose(capture);

    EXPECT_NE(said.find("CamFlashAgent: cannot save the language in " + paths.besideExecutable),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadConfig(), "[Settings]\nlanguage=English\n");
}

TEST_F(MainWindow, AttachedMenuFollowsTheDisplay) {
    Start(1);
    window->AttachMenu(kMenuDevice);
    ASSERT_NE(window->menu(), nullptr);
    std::map<int, QAction*> actions;
    for (QAction* action : window->menu()->findChildren<QAction*>()) {
        // The search also returns actions that only open a submenu. Those carry no data, so what
        // remains is one entry per command id.
        if (action->data().isValid()) actions[action->data().toInt()] = action;
    }
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[kCommandReboot]->text(), QStringLiteral("Reboot"));
    window->ShowDeviceInfo(nullptr);
    for (const auto& [id, action] : actions) EXPECT_FALSE(action->isEnabled()) << id;
    DeviceInfo info;
    // Even a default record enables the items: they depend on whether there is a record, not on
    // its contents.
    window->ShowDeviceInfo(&info);
    for (const auto& [id, action] : actions) EXPECT_TRUE(action->isEnabled()) << id;

    // Choosing a menu item reaches the command handler.
    auto seen = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Cancel, seen);
    // Trigger returns only after the question has been answered. Cancel keeps the factory default
    // from being sent.
    actions[kCommandFactoryDefault]->trigger();
    EXPECT_EQ(seen->text, UiText(188));
}

TEST(MenuResources, MenusHoldTheirItems) {
    const MenuResource* english = LoadMenu(kMenuDevice, Language::English);
    const MenuResource* chinese = LoadMenu(kMenuDevice, Language::Chinese);
    ASSERT_NE(english, nullptr);
    ASSERT_NE(chinese, nullptr);
    EXPECT_STREQ(english->popups.at(1).items.at(1).text, "Default");
    // The same item differs by language: usable in the English menu, marked inactive in the
    // Chinese one.
    EXPECT_FALSE(english->popups.at(1).items.at(1).inactive);
    EXPECT_STREQ(chinese->popups.at(1).items.at(1).text, "恢复出厂默认");
    EXPECT_TRUE(chinese->popups.at(1).items.at(1).inactive);
    // Menus that exist in Chinese only are loaded in Chinese whatever is asked.
    const MenuResource* language = LoadMenu(kMenuLanguage, Language::English);
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->language, Language::Chinese);
    EXPECT_EQ(language->popups.at(0).items.at(0).id, kCommandChinese);
    EXPECT_EQ(language->popups.at(0).items.at(1).id, kCommandEnglish);
    EXPECT_EQ(LoadMenu(kMenuHelp, Language::English)->popups.at(0).items.at(0).id, kCommandHelp);
    // An unknown id gives null, so callers have to check before they dereference the result.
    EXPECT_EQ(LoadMenu(999, Language::English), nullptr);
}

}  // namespace
}  // namespace camflash::test
