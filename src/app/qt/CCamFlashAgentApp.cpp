#include "app/qt/CCamFlashAgentApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>
#include <cstdio>
#include <string>

#include "device/backends/BackendFactory.h"
#include "ui/qt/CCamFlashAgentDlg.h"
#include "app/qt/SingleInstanceGuard.h"
#include "res/qt/UiText.h"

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
    environment.insert(QString::fromLatin1(kRelaunchVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

CCamFlashAgentApp::CCamFlashAgentApp(Options options) : options_(std::move(options)) {}

bool CCamFlashAgentApp::InitInstance() {
    // A copy started by the language commands may find the closing copy still holding the guard.
    const bool relaunched = qEnvironmentVariableIsSet(kRelaunchVariable);
    if (relaunched) {
        qunsetenv(kRelaunchVariable);
    }
    for (const QString& note : options_.guardNotes) {
        std::fprintf(stderr, "CamFlashAgent: %s\n", qPrintable(note));
    }
    SingleInstanceGuard guard(options_.guardFolder);
    switch (guard.Acquire(relaunched ? kRelaunchWaitMs : 0)) {
        case SingleInstanceGuard::Outcome::Held:
            break;
        case SingleInstanceGuard::Outcome::HeldByAnotherCopy:
            if (guard.NotifyRunningInstance()) {
                return false;
            }
            // A holder that does not answer cannot show its window; this copy is the user's
            // only way to a window.
            std::fprintf(stderr,
                         "CamFlashAgent: %s, but no running copy answers; starting without "
                         "the one-copy guard\n",
                         qPrintable(guard.problem()));
            break;
        case SingleInstanceGuard::Outcome::Unavailable:
            std::fprintf(stderr, "CamFlashAgent: %s; starting without the one-copy guard\n",
                         qPrintable(guard.problem()));
            break;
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
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &dialog, [&dialog] {
        dialog.showNormal();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.exec();
    return false;
}

}  // namespace camflash
