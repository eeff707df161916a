#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace camflash {

// Keeps a second copy of the program from running for the same user: a lock file held for the
// life of the process, plus a local socket through which a later start asks the running copy
// to show its window.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

  public:
    // `folder` holds the lock file and the socket; DefaultFolder() in the program.
    explicit SingleInstanceGuard(const QString& folder, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR), else the temporary folder.
    static QString DefaultFolder();

    // Takes the guard. A holder that is closing gets up to `waitMs` to let it go. A lock left by
    // a process that no longer runs is taken over.
    bool Acquire(int waitMs);
    bool held() const { return held_; }

    // Asks the copy that holds the guard to bring its window to the front. True when it was told.
    bool NotifyRunningInstance(int timeoutMs = 2000) const;

  signals:
    // Another start asked this (holding) copy to show its window.
    void activationRequested();

  private:
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    bool held_ = false;
};

}  // namespace camflash
