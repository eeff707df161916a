/*
 * Lets one process hold a lock file and lets later starts reach that process through a local
 * socket. Acquire takes the lock first and listens second, and held_ turns true when both have
 * worked. A copy that was turned away can call NotifyRunningInstance, whose message the holder's
 * event loop turns into activationRequested.
 */
#include "app/qt/SingleInstanceGuard.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

#include "platform/RuntimeFolder.h"

namespace camflash {
namespace {
// The holder looks for the newline alone, so that character must stay in the request.
constexpr char kActivateRequest[] = "show\n";
}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder),
      socketPath_(QDir(folder).filePath(QStringLiteral("CamFlashAgent.socket"))),
      lock_(QDir(folder).filePath(QStringLiteral("CamFlashAgent.lock"))) {
    // Only a lock whose process has gone is stale, however old it is.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several queued connections, so the queue is emptied each time.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n')) {
                    emit activationRequested();
                }
            });
        }
    });
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The socket closes while the lock is still held. In the other order, a waiting copy could
    // already be listening on the same path when this one removes its socket file.
    server_.close();
    if (held_) {
        lock_.unlock();
    }
}

QString SingleInstanceGuard::DefaultFolder(QStringList* passedOver) {
    // An unset variable is passed on as a null pointer, which keeps it distinct from one that is
    // set but empty.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const RuntimeFolderChoice choice =
        ChooseRuntimeFolder(runtime.isNull() ? nullptr : runtime.constData(),
                            QDir::tempPath().toStdString(), ::geteuid());
    if (passedOver != nullptr) {
        for (const std::string& line : choice.passedOver) {
            passedOver->append(QString::fromStdString(line));
        }
    }
    return QString::fromStdString(choice.folder);
}

SingleInstanceGuard::Outcome SingleInstanceGuard::Acquire(int waitMs) {
    if (held_) {
        return Outcome::Held;
    }
    problem_.clear();
    if (folder_.isEmpty()) {
        problem_ = QStringLiteral("no folder of this user's own for the lock file");
        return Outcome::Unavailable;
    }
    if (!lock_.tryLock(waitMs)) {
        switch (lock_.error()) {
            case QLockFile::LockFailedError:
                problem_ = QStringLiteral("the lock file %1 is taken")
                               .arg(QDir(folder_).filePath(QStringLiteral("CamFlashAgent.lock")));
                return Outcome::HeldByAnotherCopy;
            case QLockFile::PermissionError:
                problem_ = QStringLiteral("cannot create the lock file in %1: permission denied")
                               .arg(folder_);
                return Outcome::Unavailable;
            default:
                problem_ = QStringLiteral("cannot create the lock file in %1").arg(folder_);
                return Outcome::Unavailable;
        }
    }
    // A socket file left by a copy that crashed would block listen(); we hold the lock, so it
    // is not in use.
    QLocalServer::removeServer(socketPath_);
    // Limits the socket to this user, and has to be set before listen() creates it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_)) {
        problem_ =
            QStringLiteral("cannot listen on %1: %2").arg(socketPath_, server_.errorString());
        lock_.unlock();
        return Outcome::Unavailable;
    }
    held_ = true;
    return Outcome::Held;
}

// The timeout applies to connecting and to writing separately, so the default of 2000 ms can block
// for about 4 s. True means the request was written, not that the window has appeared.
bool SingleInstanceGuard::NotifyRunningInstance(int timeoutMs) const {
    if (folder_.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kActivateRequest);
    // write() just fills a buffer; this wait is what sends it, as no event loop serves this
    // socket.
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

}  // namespace camflash
