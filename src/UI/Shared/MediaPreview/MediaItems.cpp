/*
 * Closes a lightbox by writing an empty item into its holder's named property, and puts text on
 * the clipboard.
 */
#include "UI/Shared/MediaPreview/MediaItems.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

void MediaItems::letGo(QObject* holder, const QString& name) {
    if (holder)
        holder->setProperty(name.toUtf8().constData(), QVariant::fromValue(MediaItem()));
}

void MediaItems::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace kestrune
