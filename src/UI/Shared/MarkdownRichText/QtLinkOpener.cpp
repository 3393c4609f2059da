#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace kestrune {

bool QtLinkOpener::open(const URL& url) {
    const QUrl address = url.isFileURL() ? QUrl::fromLocalFile(QString::fromStdString(url.path))
                                         : QUrl(QString::fromStdString(url.absoluteString));
    return address.isValid() && QDesktopServices::openUrl(address);
}

void QtLinkOpener::reveal(const std::filesystem::path& path) {
    const QString file = QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    // No file manager to select it: its folder, never the file itself (it might run).
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path.parent_path().string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file} << QString();
    // Answered later on the GUI thread, which never waits for the file manager; one stuck in its
    // activation gets the short deadline of every desktop service, then the folder opens.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            QDesktopServices::openUrl(folder);
        }
        done->deleteLater();
    });
}

void QtLinkOpener::openAfterConfirmation(const URL& url) {
    emit confirmationRequested(QString::fromStdString(url.absoluteString));
}

} // namespace kestrune
