/*
 * Supplies the Qt steps of the program's start and lets StartSequence decide when they run.
 * DefaultOptions gathers the paths and the launcher; InitInstance builds the guard and the
 * callbacks from them and stays inside Run for the life of the main window. The callbacks refer to
 * objects on InitInstance's stack, so they must not be called after it returns. The relaunch mark
 * travels through the environment: StartNewCopy sets it for the child, and the child's
 * InitInstance reads and removes it.
 */
#include "app/qt/CCamFlashAgentApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>
#include <string>
#include <vector>

#include "app/qt/SingleInstanceGuard.h"
#include "res/qt/UiText.h"
#include "ui/qt/CCamFlashAgentDlg.h"

namespace camflash {

CCamFlashAgentApp::Options CCamFlashAgentApp::DefaultOptions() {
    Options options;
    options.guardFolder = SingleInstanceGuard::DefaultFolder(&options.guardNotes);
    options.configPaths = ConfigPathsForThisProcess();
    options.executable = QString::fromStdString(ExecutablePath());
    if (options.executable.isEmpty()) {
        options.executable = QCoreApplication::applicationFilePath();
    }
    options.launcher = &CCamFlashAgentApp::StartNewCopy;
    return options;
}

bool CCamFlashAgentApp::StartNewCopy(const QString& executable) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments({});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Goes into a copy of the environment, so this process itself stays unmarked.
    environment.insert(QString::fromLatin1(kRelaunchVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

CCamFlashAgentApp::CCamFlashAgentApp(Options options) : options_(std::move(options)) {}

bool CCamFlashAgentApp::InitInstance() {
    // A copy started by the language commands may find the closing copy still holding the guard.
    const bool relaunched = qEnvironmentVariableIsSet(kRelaunchVariable);
    if (relaunched) {
        // Removed once read; otherwise programs started from here would inherit the mark and look
        // like relaunches too.
        qunsetenv(kRelaunchVariable);
    }
    std::vector<std::string> notes;
    for (const QString& note : options_.guardNotes) {
        notes.push_back(note.toStdString());
    }
    SingleInstanceGuard guard(options_.guardFolder);
    // Must outlive Run, because the application keeps just a pointer to an installed translator.
    QTranslator qtTexts;

    StartSequence start;
    start.applyLanguage = [&qtTexts](Language language) {
        if (language == Language::Chinese) {
            QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
            if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(&qtTexts);
            }
        } else {
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        }
    };
    start.runMainWindow = [this, &guard](DeviceBackend& backend) {
        CCamFlashAgentDlg dialog(backend, options_.configPaths, options_.executable,
                                 options_.launcher);
        // With the dialog as context object, the connection ends when the dialog is destroyed, so
        // a late request cannot reach a dead window.
        QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &dialog, [&dialog] {
            dialog.showNormal();
            dialog.raise();
            dialog.activateWindow();
        });
        dialog.exec();
    };
    exitCode_ = start.Run(guard, relaunched, notes, options_.configPaths);
    return false;
}

}  // namespace camflash
