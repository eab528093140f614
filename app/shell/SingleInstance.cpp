/*
 * Makes a second start hand over to a running instance. start takes a lock file beside the socket
 * path, then tries handOver as a client. Without an acknowledgement it removes the socket file and
 * listens itself. The listening side answers "show\n" with "ok\n" and emits showRequested. The
 * lock is released when start returns, after listen, so a start running at the same time sees
 * either the server or waits for the lock.
 */
#include "app/shell/SingleInstance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace qp {

namespace {

// How long a second start waits for the first to answer.
constexpr int kHandOverTimeoutMs = 3000;
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    stop();
}

QString SingleInstance::defaultSocketPath(const QString& appID) {
    // XDG_RUNTIME_DIR comes first; an empty result makes start return failed.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (folder.isEmpty()) {
        return {};
    }
    return QDir(folder).filePath(appID + QStringLiteral(".socket"));
}

bool SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kHandOverTimeoutMs)) {
        return false;
    }
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) {
        return false;
    }
    // The answer says the instance took the request; a socket that accepts
    // and never answers is not a working instance.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kHandOverTimeoutMs)) {
            return false;
        }
    }
    // The line read includes its newline, so it must equal "ok\n" exactly.
    return socket.readLine(kMaxRequest) == acknowledgement;
}

SingleInstance::Role SingleInstance::start() {
    if (socketPath_.isEmpty()) {
        return Role::failed;
    }
    // Held until start returns, so the hand-over attempt and listen happen as one step.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kHandOverTimeoutMs)) {
        return Role::failed;
    }
    if (handOver()) {
        return Role::handedOver;
    }
    // Nobody answered: whatever socket file is there is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    // Only the user who owns the process can connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Deleted on failure, so isListening reads false and stop does nothing.
        delete server_;
        server_ = nullptr;
        return Role::failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

void SingleInstance::stop() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

void SingleInstance::acceptConnections() {
    // Takes every connection waiting for this signal; a null server_ ends the loop.
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        // Each socket deletes itself once the client has gone.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A partial line waits for more bytes; more than 64 bytes with no newline ends the
                // connection.
                if (socket->bytesAvailable() > kMaxRequest) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequest);
            if (line == showRequest) {
                socket->write(acknowledgement);
                socket->flush();
                emit showRequested();
            }
            // Any other line is dropped without an answer, so its client gets no "ok".
            socket->disconnectFromServer();
        });
    }
}

} // namespace qp
