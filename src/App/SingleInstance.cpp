#include "App/SingleInstance.hpp"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace kestrune {

namespace {

constexpr int connectTimeoutMs = 1000;
const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

} // namespace

SingleInstance::SingleInstance(std::filesystem::path agentHome, QObject* parent)
    : QObject(parent), name_(serverName(agentHome)) {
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

QString SingleInstance::serverName(const std::filesystem::path& agentHome) {
    // In the user's runtime folder, which only the user can enter. The home's path is hashed so the
    // name stays short whatever the path; "~/.zori" and the same folder reached otherwise are one.
    std::error_code ignored;
    const std::filesystem::path home =
        std::filesystem::weakly_canonical(std::filesystem::absolute(agentHome), ignored);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(home.lexically_normal().string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QStringLiteral("%1/kestrune-%2-%3").arg(folder).arg(getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::askRunningInstanceToRaise(const std::filesystem::path& agentHome) {
    QLocalSocket socket;
    socket.connectToServer(serverName(agentHome));
    if (!socket.waitForConnected(connectTimeoutMs)) {
        return false;
    }
    socket.write(raiseMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    if (server_.listen(name_)) {
        return true;
    }
    // Nobody answered before we got here, so a socket file left standing belongs to a dead process.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

} // namespace kestrune
