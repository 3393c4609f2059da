/*
 * Routes link actions from QML to the link opener or the desktop, and turns what needs the user's
 * attention into signals for the window. A clicked link goes to the opener first and reaches the
 * desktop only if that did not handle it.
 */
#include "UI/Shared/MarkdownRichText/Links.hpp"

#include "App/ShownQtText.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kestrune {

Links::Links() {
    connect(&opener_, &QtLinkOpener::confirmationRequested, this, &Links::confirmationRequested);
}

Links* Links::create(QQmlEngine*, QJSEngine*) {
    return new Links;
}

bool Links::activate(const QString& link) {
    const auto url = URL::parse(link.toStdString());
    if (!url) {
        return false;
    }
    if (linkOpenResult(*url, opener_) == LinkOpenResult::handled || QDesktopServices::openUrl(QUrl(link)))
        return true;
    // Only a failed web address is announced; for other schemes the caller just gets false.
    if (url->scheme == "http" || url->scheme == "https")
        emit browserMissing(link);
    return false;
}

bool Links::openTarget(const QString& text) {
    return openLinkTarget(text.toStdString(), opener_);
}

QString Links::shownAddress(const QString& address) const {
    return shownLine(address);
}

void Links::openConfirmed(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

void Links::reveal(const QString& path) {
    opener_.reveal(path.toStdString());
}

void Links::sayNotOpened(const QString& path) {
    emit applicationMissing(path);
}

} // namespace kestrune
