#include "App/SingleInstance.hpp"

#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace kestrune {

namespace {

constexpr int connectTimeoutMs = 1000;
const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(raiseMessage.trimmed())) {
                    emit raiseRequested();
                }
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::serverName() {
    // In the user's runtime folder, which only the user can enter.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QStringLiteral("%1/kestrune-%2").arg(folder).arg(getuid());
}

bool SingleInstance::askRunningInstanceToRaise() {
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(connectTimeoutMs)) {
        return false;
    }
    socket.write(raiseMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    if (server_.listen(serverName())) {
        return true;
    }
    // Nobody answered before we got here, so a socket file left standing belongs to a dead process.
    QLocalServer::removeServer(serverName());
    return server_.listen(serverName());
}

} // namespace kestrune
