#include "AttachFilesChooser.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QGuiApplication>
#include <QWindow>

namespace kestrune {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The window the portal's chooser stands over, in the portal's naming; none off X11.
QString parentWindow(QWindow* window) {
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return {};
    }
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

} // namespace

AttachFilesChooser::AttachFilesChooser(QObject* parent) : QObject(parent) {}

QUrl AttachFilesChooser::homeFolder() const {
    return QUrl::fromLocalFile(QDir::homePath());
}

// The answer comes as a signal on a request object named from our bus name and a token of ours, so
// the signal is heard before the call is made and no answer can come first.
void AttachFilesChooser::choose(const QString& title, QWindow* window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        emit unavailable();
        return;
    }
    const QString token = QStringLiteral("kestrune_attach_%1").arg(++requests_);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    listen(expected);

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("multiple"), true},
                              {QStringLiteral("modal"), true},
                              {QStringLiteral("accept_label"), QStringLiteral("Attach")}};
    call << parentWindow(window) << title << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                // The answer may come before the reply, and a newer request may have begun since:
                // either way this reply has nothing left to change.
                if (requestPath_ != expected) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *done;
                if (reply.isError()) {
                    listen({});
                    emit unavailable();
                    return;
                }
                // An older portal names the request its own way.
                if (reply.value().path() != requestPath_) {
                    listen(reply.value().path());
                }
            });
}

void AttachFilesChooser::listen(const QString& requestPath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requestPath_.isEmpty()) {
        bus.disconnect(portalService, requestPath_, requestInterface, QStringLiteral("Response"), this,
                       SLOT(answered(uint, QVariantMap, QDBusMessage)));
    }
    requestPath_ = requestPath;
    if (!requestPath_.isEmpty()) {
        bus.connect(portalService, requestPath_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(answered(uint, QVariantMap, QDBusMessage)));
    }
}

void AttachFilesChooser::answered(uint response, const QVariantMap& results, const QDBusMessage& signal) {
    // Signals are delivered queued: an answer to a request given up since may still come.
    if (signal.path() != requestPath_) {
        return;
    }
    listen({});
    if (response != 0) {
        return;
    }
    QList<QUrl> urls;
    // The list arrives still marshalled inside its variant.
    for (const QString& uri : qdbus_cast<QStringList>(results.value(QStringLiteral("uris")))) {
        urls.append(QUrl(uri));
    }
    if (!urls.isEmpty()) {
        emit chosen(urls);
    }
}

} // namespace kestrune
