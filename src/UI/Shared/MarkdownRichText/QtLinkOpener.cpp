#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{file} << QString();
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage) {
            return;
        }
    }
    // No file manager to select it: its folder, never the file itself (it might run).
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.parent_path().string())));
}

void QtLinkOpener::openAfterConfirmation(const URL& url) {
    emit confirmationRequested(QString::fromStdString(url.absoluteString));
}

} // namespace kestrune
