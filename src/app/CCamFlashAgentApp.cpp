/*
 * Runs the whole life of the desktop program inside one call: take the one-copy guard, set the
 * language, create the camera backend, then show the dialog until it closes. Each step can rely on
 * the earlier ones, and a failed guard or backend ends the run before a window exists. The guard,
 * translator and backend are locals of that call, so they outlive the dialog that depends on them.
 */
#include "CCamFlashAgentApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>
#include <cstdio>
#include <string>

#include "BackendFactory.h"
#include "CCamFlashAgentDlg.h"
#include "SingleInstanceGuard.h"
#include "UiText.h"

namespace camflash {

CCamFlashAgentApp::Options CCamFlashAgentApp::DefaultOptions() {
    Options options;
    options.guardFolder = SingleInstanceGuard::DefaultFolder();
    options.configPaths = ConfigPathsForThisProcess();
    options.executable = QString::fromStdString(ExecutablePath());
    // The fallback needs an existing application object, since Qt derives the path from it.
    if (options.executable.isEmpty()) {
        options.executable = QCoreApplication::applicationFilePath();
    }
    options.launcher = &CCamFlashAgentApp::StartNewCopy;
    return options;
}

// The variable set here tells the new copy to wait for this one's guard instead of giving up at
// once. The new process is detached, so it survives this one's exit.
bool CCamFlashAgentApp::StartNewCopy(const QString& executable) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments({});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRelaunchVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

CCamFlashAgentApp::CCamFlashAgentApp(Options options) : options_(std::move(options)) {}

bool CCamFlashAgentApp::InitInstance() {
    // A copy started by the language commands may find the closing copy still holding the guard.
    const bool relaunched = qEnvironmentVariableIsSet(kRelaunchVariable);
    if (relaunched) {
        // Cleared so that processes started later don't inherit it; StartNewCopy sets it again for
        // its own child.
        qunsetenv(kRelaunchVariable);
    }
    SingleInstanceGuard guard(options_.guardFolder);
    if (!guard.Acquire(relaunched ? kRelaunchWaitMs : 0)) {
        guard.NotifyRunningInstance();
        return false;
    }

    const Language language = ChooseInterfaceLanguage(options_.configPaths);
    SetInterfaceLanguage(language);
    QTranslator qtTexts;
    if (language == Language::Chinese) {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qtTexts);
        }
    } else {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    std::string error;
    auto backend = CreateBackend("", &error);
    if (!backend) {
        std::fprintf(stderr, "CamFlashAgent: %s\n", error.c_str());
        exitCode_ = 1;
        return false;
    }

    CCamFlashAgentDlg dialog(*backend, options_.configPaths, options_.executable,
                             options_.launcher);
    // With the dialog as context, the connection ends when the dialog is destroyed, before the
    // guard is.
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &dialog, [&dialog] {
        dialog.showNormal();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.exec();
    // False on every path: exec() has already run the event loop to its end, so nothing is left
    // for the caller to run.
    return false;
}

}  // namespace camflash
