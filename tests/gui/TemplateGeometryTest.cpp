// Every window's controls sit where their dialog template puts them, in dialog units of the
// window's own font, and the windows keep the template's size in both languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QString>
#include <cmath>
#include <memory>

#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "res/DialogTemplates.h"
#include "res/InterfaceLanguage.h"
#include "ui/qt/CCamFlashAgentDlg.h"
#include "ui/settings/qt/CDlgSetting.h"
#include "upgrade/ui/qt/CProcessDialog.h"

namespace camflash::test {
namespace {

// Dialog units measured here from the font as Windows measures a dialog font: the average
// width of the 52 Latin letters in whole pixels, and the font's height.
struct Units {
    explicit Units(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        x = (letters / 26 + 1) / 2 / 4.0;
        y = metrics.height() / 8.0;
    }
    double x;
    double y;
};

constexpr double kToleranceUnits = 2.0;

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

QWidget* FindControl(QDialog& dialog, int id) {
    const QString name = id == -1 ? QStringLiteral("statusLine") : QString::number(id);
    return dialog.findChild<QWidget*>(name);
}

// Checks `dialog` against template `templateId`; returns its size for comparing languages.
QSize CheckAgainstTemplate(QDialog& dialog, int templateId, const char* language) {
    SCOPED_TRACE(testing::Message() << "template " << templateId << ", " << language);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    EXPECT_NE(tmpl, nullptr);
    if (tmpl == nullptr) {
        return {};
    }
    EXPECT_EQ(dialog.font().pointSize(), tmpl->pointSize);
    const Units units(dialog.font());
    const QPoint client = dialog.layout()->geometry().topLeft();
    const auto near = [&](int pixels, int dlu, double base) {
        return std::abs(pixels / base - dlu) <= kToleranceUnits;
    };
    EXPECT_TRUE(near(dialog.width(), tmpl->cx, units.x)) << dialog.width() << " px";
    EXPECT_TRUE(near(dialog.height() - client.y(), tmpl->cy, units.y)) << dialog.height() << " px";
    for (const TemplateControl& control : tmpl->controls) {
        QWidget* widget = FindControl(dialog, control.id);
        EXPECT_NE(widget, nullptr) << "control " << control.id;
        if (widget == nullptr) {
            continue;
        }
        const QRect rect = widget->geometry().translated(-client);
        SCOPED_TRACE(testing::Message()
                     << "control " << control.id << " at " << rect.x() << "," << rect.y() << " "
                     << rect.width() << "x" << rect.height() << " px");
        // A control may be larger than its template only as far as its own text needs.
        const QSize needs = widget->minimumSizeHint();
        const auto fits = [&](int pixels, int dlu, double base, int need) {
            return near(pixels, dlu, base) || (pixels > dlu * base && pixels <= need);
        };
        EXPECT_TRUE(near(rect.x(), control.x, units.x));
        EXPECT_TRUE(fits(rect.width(), control.cx, units.x, needs.width()));
        if (qobject_cast<QComboBox*>(widget) != nullptr) {
            // A drop-down list's template height is that of its open list.
            EXPECT_TRUE(near(rect.y(), control.y, units.y));
        } else {
            // Compared by their middle, about which a taller text grows.
            const double middle = (rect.y() + rect.height() / 2.0) / units.y;
            EXPECT_LE(std::abs(middle - (control.y + control.cy / 2.0)), kToleranceUnits);
            EXPECT_TRUE(fits(rect.height(), control.cy, units.y, needs.height()));
        }
    }
    return dialog.size();
}

struct Language_ {
    Language language;
    const char* name;
};
constexpr Language_ kLanguages[] = {{Language::English, "English"}, {Language::Chinese, "Chinese"}};

class TemplateGeometry : public ::testing::Test {
  protected:
    void TearDown() override { SetInterfaceLanguage(Language::English); }
};

TEST_F(TemplateGeometry, MainWindowFollowsTemplate102) {
    QSize sizes[2];
    for (int i = 0; i < 2; ++i) {
        SetInterfaceLanguage(kLanguages[i].language);
        SimBackend backend(2);
        CCamFlashAgentDlg window(backend, ConfigPaths{}, QString(), nullptr);
        window.OnInitDialog();
        window.show();
        Settle();
        // The versions of an open camera are shown, so the values hold real text.
        ASSERT_NE(window.Control(CCamFlashAgentDlg::kIdCameraVersion), nullptr);
        sizes[i] = CheckAgainstTemplate(window, kTemplateMain, kLanguages[i].name);
        // The hidden check box keeps its row empty: the file path stays below it.
        EXPECT_TRUE(window.Control(CCamFlashAgentDlg::kIdVerifyCheck)->isHidden());
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST_F(TemplateGeometry, ProgressWindowFollowsTemplate143) {
    QSize sizes[2];
    for (int i = 0; i < 2; ++i) {
        SetInterfaceLanguage(kLanguages[i].language);
        CProcessDialog dialog;
        dialog.UpgradeMode = kUpgradeModeEeprom;
        dialog.OnInitDialog();
        dialog.WindowProc(WM_UPGRADE_OPEN_FAILED, 0);  // the longest status text
        dialog.show();
        Settle();
        sizes[i] = CheckAgainstTemplate(dialog, kTemplateProgress, kLanguages[i].name);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST_F(TemplateGeometry, NameDialogFollowsTemplate161) {
    QSize sizes[2];
    for (int i = 0; i < 2; ++i) {
        SetInterfaceLanguage(kLanguages[i].language);
        SimBackend backend(1);
        CaptureVideo device(backend);
        std::vector<DeviceEntry> entries;
        ASSERT_GE(backend.Enumerate(entries), 0);
        ASSERT_GE(device.OpenDevice(&entries.at(0).id), 0);
        CDlgSetting dialog(&device);
        dialog.OnInitDialog();
        dialog.show();
        Settle();
        sizes[i] = CheckAgainstTemplate(dialog, kTemplateNameSetting, kLanguages[i].name);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

// A text too long for its control widens the control and the window rather than being cut.
TEST_F(TemplateGeometry, LongTextGrowsItsControlInsteadOfBeingClipped) {
    SimBackend backend(1);
    CCamFlashAgentDlg window(backend, ConfigPaths{}, QString(), nullptr);
    window.OnInitDialog();
    window.show();
    Settle();
    const int width = window.width();
    const QString text = QStringLiteral("V9.99.999 build 2026-12-16 release candidate 12");
    window.SetControlText(CCamFlashAgentDlg::kIdCameraVersion, text.toStdString());
    Settle();
    QWidget* value = window.Control(CCamFlashAgentDlg::kIdCameraVersion);
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(text));
    EXPECT_LE(value->geometry().right(), window.width());
    EXPECT_GT(window.width(), width);
}

}  // namespace
}  // namespace camflash::test
