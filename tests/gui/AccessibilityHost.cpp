// Shows every window of the program at once in one interface language on a simulated camera,
// for a screen reader's view of them (tests/gui/atspi-test.py). Prints "ready" once they are
// up and ends when its standard input closes.
// Usage: gui_a11y_host English|Chinese
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "res/qt/AppMessageBox.h"
#include "res/qt/UiText.h"
#include "ui/qt/CCamFlashAgentDlg.h"
#include "ui/settings/qt/CDlgSetting.h"
#include "upgrade/ui/qt/CProcessDialog.h"

using namespace camflash;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // A missing or surplus argument is treated like an unknown language: usage text and exit code
    // 2.
    const auto language = argc == 2 ? LanguageFromValue(argv[1]) : std::nullopt;
    if (!language) {
        std::fprintf(stderr, "usage: %s English|Chinese\n", argv[0]);
        return 2;
    }
    // Comes before the windows are built, since they and the message box fetch their texts
    // afterwards.
    SetInterfaceLanguage(*language);
    // Covers Qt's own texts. It is declared before the windows so that it outlives them, as
    // installing does not transfer ownership. If loading fails, Qt's built-in texts stay.
    QTranslator qtTexts;
    if (*language == Language::Chinese &&
        qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    SimBackend backend(1);
    CCamFlashAgentDlg main(backend, ConfigPaths{}, QString(), nullptr);
    main.OnInitDialog();
    main.show();

    // Like the other children of main it is destroyed before its parent, so the parent never
    // deletes an object on the stack.
    CDlgSetting names(main.device(), &main);
    names.OnInitDialog();
    names.show();

    CProcessDialog progress(&main);
    progress.UpgradeMode = kUpgradeModeEeprom;
    progress.OnInitDialog();
    progress.show();

    const std::unique_ptr<QMessageBox> box = MakeAppMessageBox(
        &main, UiText(187), QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel);
    // Uses show, not exec, which would block here until the box was answered.
    box->show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        // Zero means end of input and a negative value an error; both end the program, while
        // received bytes are discarded.
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            QApplication::quit();
        }
    });
    // Fires only once the event loop runs. The flush matters because output to a pipe is buffered
    // and the reader would keep waiting.
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
