#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <string>

#include "app/InstanceGuard.h"

namespace camflash {

// Keeps a second copy of the program from running for the same user: a lock file held for the
// life of the process, plus a local socket through which a later start asks the running copy
// to show its window.
class SingleInstanceGuard : public QObject, public InstanceGuard {
    Q_OBJECT

  public:
    // `folder` holds the lock file and the socket; DefaultFolder() in the program. An empty
    // folder means there is none fit for it: Acquire() then reports Unavailable.
    explicit SingleInstanceGuard(const QString& folder, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The user's own runtime folder (ChooseRuntimeFolder with this process's environment and
    // the temporary folder), or empty. `passedOver` receives why other candidates were refused.
    static QString DefaultFolder(QStringList* passedOver);

    // Takes the guard. A holder that is closing gets up to `waitMs` to let it go. A lock left by
    // a process that no longer runs is taken over. A lock that is taken but cannot be reached
    // through the socket is let go again: it would turn later starts away for nothing.
    Outcome Acquire(int waitMs) override;
    bool held() const { return held_; }
    // Why the guard was not taken, in words, for the last Acquire() that did not hold it.
    const QString& problem() const { return problem_; }
    std::string Reason() const override { return problem_.toStdString(); }

    // Asks the copy that holds the guard to bring its window to the front. True when it was told.
    bool NotifyRunningInstance(int timeoutMs = 2000) const;
    bool WakeRunningCopy() override { return NotifyRunningInstance(); }

  signals:
    // Another start asked this (holding) copy to show its window.
    void activationRequested();

  private:
    QString folder_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    QString problem_;
    bool held_ = false;
};

}  // namespace camflash
