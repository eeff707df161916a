#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/StartSequence.h"
#include "res/LanguageSetting.h"

namespace camflash {

// The application object: the Qt parts of the start (translators, the lock file and socket
// guard, the main window) in StartSequence's order.
class CCamFlashAgentApp {
  public:
    // Set in the environment of a copy started by the language commands, so that it waits for
    // the closing copy's guard instead of turning away.
    static constexpr char kRelaunchVariable[] = "CAMFLASH_RELAUNCHED";
    // How long a relaunched copy waits for the closing copy to let the guard go.
    static constexpr int kRelaunchWaitMs = StartSequence::kRelaunchWaitMs;

    struct Options {
        QString guardFolder;      // where the guard lives; empty when no folder is fit
        QStringList guardNotes;   // why runtime folders were passed over, said at start
        ConfigPaths configPaths;  // where configure.ini is read and written
        QString executable;       // what the language commands start
        std::function<bool(const QString&)> launcher;
    };

    // The options of the real program.
    static Options DefaultOptions();
    // Starts `executable` detached, without arguments or a shell, marked as a relaunch.
    static bool StartNewCopy(const QString& executable);

    explicit CCamFlashAgentApp(Options options);

    // The whole life of the program. Always false, as the process ends when it returns.
    bool InitInstance();
    int exitCode() const { return exitCode_; }

  private:
    Options options_;
    int exitCode_ = 0;
};

}  // namespace camflash
