/*
 * Lets one copy per folder run and gives later starts a way to reach it. The lock file decides who
 * holds the guard; the socket only carries the request to show the window. Acquire therefore takes
 * the lock before it touches the socket, and a copy that fails to get it can call
 * NotifyRunningInstance.
 */
#include "SingleInstanceGuard.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace camflash {
namespace {
constexpr char kActivateRequest[] = "show\n";
}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& folder, QObject* parent)
    : QObject(parent),
      socketPath_(QDir(folder).filePath(QStringLiteral("CamFlashAgent.socket"))),
      lock_(QDir(folder).filePath(QStringLiteral("CamFlashAgent.lock"))) {
    // Only a lock whose process has gone is stale, however old it is.
    lock_.setStaleLockTime(0);
    // The loop drains the queue because several connections may be pending at one signal. Each
    // socket deletes itself once its peer disconnects.
    connect(&server_, &QLocalServer::newConnection, this, [this] {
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

// The server closes before the lock is released, so a waiting copy cannot start listening while
// this one still does.
SingleInstanceGuard::~SingleInstanceGuard() {
    server_.close();
    if (held_) {
        lock_.unlock();
    }
}

QString SingleInstanceGuard::DefaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    return QDir::tempPath();
}

bool SingleInstanceGuard::Acquire(int waitMs) {
    if (held_) {
        return true;
    }
    if (!lock_.tryLock(waitMs)) {
        return false;
    }
    held_ = true;
    // A socket file left by a copy that crashed would block listen(); we hold the lock, so it
    // is not in use.
    QLocalServer::removeServer(socketPath_);
    // Must precede listen(), which applies the access option when it creates the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socketPath_);
    return true;
}

// The timeout applies to connecting and to writing separately, so the default of 2000 ms can block
// for about 4000 ms.
bool SingleInstanceGuard::NotifyRunningInstance(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kActivateRequest);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

}  // namespace camflash
