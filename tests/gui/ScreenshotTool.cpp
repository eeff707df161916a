// Shows each window of the program in one interface language on a simulated camera and saves
// a picture of it, so that clipped or overlapping texts can be spotted in both languages.
// Usage: gui_screenshots English|Chinese OUT_DIR
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "res/qt/UiText.h"
#include "ui/qt/CCamFlashAgentDlg.h"
#include "ui/settings/qt/CDlgSetting.h"
#include "upgrade/ui/qt/CProcessDialog.h"

using namespace camflash;

namespace {

// No event loop runs in this tool, so the events that lay out and paint the widget are pumped by
// hand, a fixed 20 rounds, before the picture is taken. A picture that can't be written is only
// reported on stderr; the run goes on and still ends with 0.
void Save(QWidget* widget, const QString& path) {
    widget->show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s English|Chinese OUT_DIR\n", argv[0]);
        return 2;
    }
    const QString languageName = QString::fromLocal8Bit(argv[1]);
    const auto language = LanguageFromValue(languageName.toStdString());
    if (!language) {
        std::fprintf(stderr, "unknown language %s\n", argv[1]);
        return 2;
    }
    // Set before the first window is built, so that each window below is constructed with the
    // chosen language already in place.
    SetInterfaceLanguage(*language);
    // Holds Qt's own texts, such as the Cancel button of a message box. Installing a translator
    // does not hand over ownership, so it is a local of main and outlives the windows. English
    // needs none, as Qt's source texts are English.
    QTranslator qtTexts;
    if (*language == Language::Chinese &&
        qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    // "window-main" with the argument English becomes OUT_DIR/window-main-English.png, so runs for
    // both languages can share one folder.
    const auto name = [&](const char* what) {
        return out.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(what), languageName));
    };

    SimBackend backend(2);
    CCamFlashAgentDlg main(backend, ConfigPaths{}, QString(), nullptr);
    main.OnInitDialog();
    Save(&main, name("window-main"));

    CDlgSetting names(main.device(), &main);
    names.OnInitDialog();
    Save(&names, name("window-names"));
    names.hide();

    // The progress window with its longest texts.
    const std::pair<const char*, uint32_t> states[] = {
        {"window-progress-running", 0},
        {"window-progress-open-failed", WM_UPGRADE_OPEN_FAILED},
        {"window-progress-failed", 0}};
    for (const auto& [what, message] : states) {
        CProcessDialog progress(&main);
        progress.UpgradeMode = kUpgradeModeEeprom;
        progress.OnInitDialog();
        progress.OnTimer(kProgressTimerId);
        // The open-failed state carries its own message and takes the first branch, although its
        // name contains "failed" too. The plain failed state has message 0, so it gets status 2
        // followed by a timer tick. The running state matches neither branch and keeps what the
        // first tick showed.
        if (message != 0) {
            progress.WindowProc(message, 0);
        } else if (std::string(what).find("failed") != std::string::npos) {
            progress.WindowProc(WM_UPGRADE_STATUS, 2);
            progress.OnTimer(kProgressTimerId);
        }
        Save(&progress, name(what));
    }

    // The boxes are shown through Save and not exec(), so nobody has to answer them.
    for (const auto& [what, id] :
         {std::pair<const char*, int>{"box-reboot", 187}, {"box-missing-file", 160}}) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), UiText(id),
                        QMessageBox::Ok | QMessageBox::Cancel, &main);
        Save(&box, name(what));
    }
    return 0;
}
