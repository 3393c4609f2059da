#include "UI/Shared/MediaPreview/MediaItems.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

void MediaItems::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace kestrune
