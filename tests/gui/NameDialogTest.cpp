/*
 * Tests the dialog that reads and writes a camera's two names, UVC and UAC, against one simulated
 * camera. SetUp opens the device; Open then builds the dialog, whose initialisation queries both
 * names. Set types a name, clicks the button and returns the message box, after which the tests
 * compare the box with the requests logged on the naming unit. Further cases cover a camera locked
 * by another handle, a naming unit that refuses requests, and a dialog without a device.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "GuiTestSupport.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "res/qt/UiText.h"
#include "ui/settings/qt/CDlgSetting.h"

namespace camflash::test {
namespace {

using Dlg = CDlgSetting;

// Config is virtual so that a derived fixture can change the camera. This works because SetUp runs
// after construction, when the override is already in effect.
class NameDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        SetInterfaceLanguage(Language::English);
        backend = std::make_unique<SimBackend>(1, Config(), sim::SimClock::Manual());
        device = std::make_unique<CaptureVideo>(*backend);
        std::vector<DeviceEntry> entries;
        ASSERT_GE(backend->Enumerate(entries), 0);
        ASSERT_GE(device->OpenDevice(&entries.at(0).id), 0);
    }
    virtual sim::SimCameraConfig Config() { return {}; }

    void Open() {
        dialog = std::make_unique<CDlgSetting>(device.get());
        dialog->OnInitDialog();
        dialog->show();
    }
    QLineEdit* field(int id) { return static_cast<QLineEdit*>(dialog->Control(id)); }
    QPushButton* button(int id) { return static_cast<QPushButton*>(dialog->Control(id)); }

    std::vector<sim::SimRequest> NameRequests(uint32_t direction) {
        std::vector<sim::SimRequest> out;
        for (const auto& r : backend->camera(0).log()) {
            if (r.node == kNamingUnit.node && r.direction == direction) out.push_back(r);
        }
        return out;
    }

    // Presses a Set button with `name` in its field; returns the message shown.
    std::shared_ptr<MessageBoxSeen> Set(int buttonId, const QString& name) {
        // Any button other than the UVC one is taken to mean the UAC field.
        field(buttonId == Dlg::kIdSetUvc ? Dlg::kIdUvcName : Dlg::kIdUacName)->setText(name);
        auto seen = std::make_shared<MessageBoxSeen>();
        // Armed before the click, which does not return until the message box has been answered.
        AnswerMessageBox(QMessageBox::Ok, seen);
        button(buttonId)->click();
        return seen;
    }

    // Declaration order matters: members are destroyed in reverse, so the dialog goes before the
    // device it points to, and the device before its backend.
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<CaptureVideo> device;
    std::unique_ptr<CDlgSetting> dialog;
};

TEST_F(NameDialog, OpensWithTextsAndTheCamerasNames) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Name Setting"));
    EXPECT_EQ(static_cast<QLabel*>(dialog->Control(Dlg::kIdUvcLabel))->text(), UiText(184));
    EXPECT_EQ(static_cast<QLabel*>(dialog->Control(Dlg::kIdUacLabel))->text(), UiText(185));
    EXPECT_EQ(button(Dlg::kIdSetUvc)->text(), QStringLiteral("Set"));
    EXPECT_EQ(button(Dlg::kIdQuery)->text(), QStringLiteral("Query"));
    EXPECT_TRUE(button(Dlg::kIdQuery)->isDefault());
    EXPECT_TRUE(dialog->Control(Dlg::kIdCancel)->isHidden());
    EXPECT_EQ(field(Dlg::kIdUvcName)->text(), QStringLiteral("Simulated Conference Camera"));
    EXPECT_EQ(field(Dlg::kIdUacName)->text(), QStringLiteral("Simulated Conference Microphone"));
    const auto reads = NameRequests(kGet);
    // One read per name, UVC on selector 1 first, then UAC on selector 2. Each asks for 60 bytes,
    // whereas a write sends 64.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].selector, 1u);
    EXPECT_EQ(reads[1].selector, 2u);
    EXPECT_EQ(reads[0].length, 60u);
    EXPECT_EQ(reads[1].length, 60u);
}

TEST_F(NameDialog, SetsNamesOfAllowedLength) {
    Open();
    struct Case {
        const char* what;
        int button;
        QString name;
        bool sent;
    };
    const QString cjk = QStringLiteral("会议室摄像头一号机位");  // 10 characters, 30 bytes
    // Two limits apply together: at most 32 characters, counted as code points, and at most 64
    // bytes of UTF-8. The character U+4E2D takes 3 bytes, so 21 of them make 63 and pass, while 22
    // make 66 and fail although 22 is below 32. An emoji takes 4 bytes, so 16 fill the 64 exactly.
    // An empty name and one with control characters are refused whatever their length.
    const Case cases[] = {
        {"32 characters", Dlg::kIdSetUvc, QString(32, QLatin1Char('a')), true},
        {"33 characters", Dlg::kIdSetUvc, QString(33, QLatin1Char('b')), false},
        {"empty", Dlg::kIdSetUac, QString(), false},
        {"CJK name", Dlg::kIdSetUac, cjk, true},
        {"21 CJK characters fit 63 bytes", Dlg::kIdSetUvc, QString(21, QChar(0x4E2D)), true},
        {"22 CJK characters need 66 bytes", Dlg::kIdSetUvc, QString(22, QChar(0x4E2D)), false},
        // Characters outside the BMP count once although Qt holds them as two units.
        {"32 emoji would be 128 bytes", Dlg::kIdSetUac,
         QString::fromUcs4(std::u32string(32, U'\U0001F600').c_str()), false},
        {"16 emoji are 64 bytes", Dlg::kIdSetUac,
         QString::fromUcs4(std::u32string(16, U'\U0001F600').c_str()), true},
        // A name shows in menus and terminals: nothing in it may move the cursor or break lines.
        {"escape sequence", Dlg::kIdSetUvc, QStringLiteral("Cam\x1b[2J"), false},
        {"line break", Dlg::kIdSetUac, QStringLiteral("Cam\nFAKE"), false},
        {"tab", Dlg::kIdSetUvc, QStringLiteral("Cam\tA"), false},
        {"DEL", Dlg::kIdSetUac, QStringLiteral("Cam\x7f"), false},
        {"C1 control U+009B", Dlg::kIdSetUvc, QStringLiteral("Cam") + QChar(0x9B), false},
        {"U+00A0 is text", Dlg::kIdSetUac, QStringLiteral("Cam") + QChar(0xA0) + "A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the reads from opening and the previous case's requests, so the counts below
        // belong to this name alone.
        backend->camera(0).ClearLog();
        const auto seen = Set(c.button, c.name);
        EXPECT_TRUE(seen->shown);
        EXPECT_EQ(seen->icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen->title, QCoreApplication::applicationName());
        EXPECT_EQ(seen->owner, dialog.get());
        const auto sets = NameRequests(kSet);
        if (!c.sent) {
            // A refused name is reported with text 179 and never reaches the camera.
            EXPECT_EQ(seen->text, UiText(179));
            EXPECT_TRUE(sets.empty());
            continue;
        }
        EXPECT_EQ(seen->text, UiText(180));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].selector, c.button == Dlg::kIdSetUvc ? 1u : 2u);
        EXPECT_EQ(sets[0].length, 64u);
        const QByteArray utf8 = c.name.toUtf8();
        // The payload has a fixed size with zeros after the name: the 30-byte CJK name is followed
        // by 34 zero bytes. A 64-byte name leaves no room for a terminating zero.
        std::vector<uint8_t> expected(64, 0);
        std::memcpy(expected.data(), utf8.constData(), static_cast<size_t>(utf8.size()));
        EXPECT_EQ(sets[0].bytes, expected);
        // Reads the name back from the simulated camera, so the check covers what was stored and
        // not only what was sent.
        const std::string stored = c.button == Dlg::kIdSetUvc ? backend->camera(0).uvcName()
                                                              : backend->camera(0).uacName();
        EXPECT_EQ(stored, utf8.toStdString());
        // The field keeps the text and no query follows.
        EXPECT_TRUE(NameRequests(kGet).empty());
    }
}

TEST_F(NameDialog, BusyCameraKeepsItsName) {
    Open();
    // A second handle on the same camera plays another program that holds the write lock.
    CaptureVideo other(*backend);
    const DeviceIdentity camera = device->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    ASSERT_EQ(other.LockWrites(), kStatusOk);
    EXPECT_EQ(Set(Dlg::kIdSetUvc, QStringLiteral("Room 4"))->text, UiText(kStringCameraBusy));
    // The lock is checked before anything is sent, so the camera sees no write at all.
    EXPECT_TRUE(NameRequests(kSet).empty());
    // Closing the other handle also gives up its lock, and the same Set then succeeds.
    other.CloseDevice();
    EXPECT_EQ(Set(Dlg::kIdSetUvc, QStringLiteral("Room 4"))->text, UiText(180));
    EXPECT_EQ(other.OpenDevice(&camera), kStatusOk);  // and the dialog let go again
    EXPECT_EQ(other.LockWrites(), kStatusOk);
}

TEST_F(NameDialog, QueryShowsACjkNameAndEnterRefreshes) {
    Open();
    Set(Dlg::kIdSetUvc, QStringLiteral("视频会议"));
    // Text that was never sent. Return presses the default button, Query, which replaces it with
    // the name stored in the camera.
    field(Dlg::kIdUvcName)->setText(QStringLiteral("unsaved edit"));
    field(Dlg::kIdUvcName)->setFocus();
    PressKey(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field(Dlg::kIdUvcName)->text(), QStringLiteral("视频会议"));
    // Escape ends the dialog.
    PressKey(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

class NameDialogRefused : public NameDialog {
  protected:
    sim::SimCameraConfig Config() override {
        sim::SimCameraConfig config;
        sim::SimFault fault;
        // The fault names only the naming unit, so the device still opens and just the name
        // requests fail.
        fault.node = kNamingUnit.node;
        config.faults.push_back(fault);
        return config;
    }
};

TEST_F(NameDialogRefused, ReportsAFailedSetAndKeepsFieldsOnFailedReads) {
    Open();
    // The failed read during opening leaves the field empty and must not block the dialog.
    EXPECT_TRUE(field(Dlg::kIdUvcName)->text().isEmpty());
    const auto seen = Set(Dlg::kIdSetUvc, QStringLiteral("Camera"));
    EXPECT_EQ(seen->text, UiText(186));
    field(Dlg::kIdUacName)->setText(QStringLiteral("typed"));
    // Called directly so that the failing read runs with typed text in the field: a failed query
    // must not wipe what the user entered.
    dialog->OnQuery();
    EXPECT_EQ(field(Dlg::kIdUacName)->text(), QStringLiteral("typed"));
    EXPECT_TRUE(device->IsOpen());  // a failed name request never closes the device
}

TEST(NameDialogWithoutDevice, DoesNothing) {
    SetInterfaceLanguage(Language::English);
    // A null device is allowed: the dialog opens, and Set returns without a message.
    CDlgSetting dialog(nullptr);
    dialog.OnInitDialog();
    dialog.show();
    auto* uvc = static_cast<QLineEdit*>(dialog.Control(CDlgSetting::kIdUvcName));
    uvc->setText(QStringLiteral("name"));
    auto seen = std::make_shared<MessageBoxSeen>();
    AnswerMessageBox(QMessageBox::Ok, seen, 200);
    static_cast<QPushButton*>(dialog.Control(CDlgSetting::kIdSetUvc))->click();
    // Runs the event loop beyond the 200 ms watch, so a box opened after the click has returned
    // would be noticed too.
    WaitFor([] { return false; }, 250);
    EXPECT_FALSE(seen->shown);
}

}  // namespace
}  // namespace camflash::test
