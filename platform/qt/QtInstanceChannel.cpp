/*
 * Carries short message names between the program's instances in one session over a QLocalServer
 * socket whose path comes from the session id. Listen replaces any leftover socket and passes each
 * complete line to OnMessage on the thread that runs the server. Send is a blocking, one-shot
 * client: it connects, writes one newline-terminated name and disconnects.
 */
#include "platform/qt/QtInstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/InstanceLock.h"

namespace {

// A message is a name of a few letters; a peer that sends more is not one of ours.
constexpr qint64 kMaxMessageBytes = 64;
// Applied to both the connect wait and the write wait, so Send blocks for at most about twice
// this.
constexpr int kSendTimeoutMs = 500;

} // namespace

TQtInstanceChannel::TQtInstanceChannel() = default;

TQtInstanceChannel::~TQtInstanceChannel() {
    if (FServer) FServer->close();
}

std::string TQtInstanceChannel::SocketPath(const std::string& sessionId) {
    return InstanceLockFolder() + "/VMGuardConsole" + sessionId + ".socket";
}

bool TQtInstanceChannel::Listen(const std::string& sessionId, std::string& error) {
    QString path = QString::fromStdString(SocketPath(sessionId));
    // Removes a socket file left by an earlier listener, without which listen would fail because
    // the name is taken.
    QLocalServer::removeServer(path);
    FServer = std::make_unique<QLocalServer>();
    // Restricts access to the socket to the current user.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(path)) {
        error =
            "cannot listen on " + path.toStdString() + ": " + FServer->errorString().toStdString();
        FServer.reset();
        return false;
    }
    QLocalServer* server = FServer.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                while (socket->canReadLine()) {
                    // trimmed drops the newline and surrounding spaces, and blank lines are
                    // ignored.
                    QByteArray line = socket->readLine(kMaxMessageBytes + 1).trimmed();
                    if (!line.isEmpty() && OnMessage) OnMessage(line.toStdString());
                }
                // More than the limit buffered with no newline means the peer is not sending a
                // message name, so the connection is dropped instead of buffering without bound.
                if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
            });
        }
    });
    return true;
}

// False when no listener accepts within the timeout or the write is not confirmed in time.
bool TQtInstanceChannel::Send(const std::string& sessionId, const std::string& name) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath(sessionId)));
    if (!socket.waitForConnected(kSendTimeoutMs)) return false;
    socket.write(QByteArray::fromStdString(name + "\n"));
    bool sent = socket.waitForBytesWritten(kSendTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}
