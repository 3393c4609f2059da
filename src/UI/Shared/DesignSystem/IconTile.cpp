/*
 * Encodes a corner radius fraction as an image address, and registers the tile's provider when the
 * engine makes the singleton.
 */
#include "UI/Shared/DesignSystem/IconTile.hpp"

#include "UI/Shared/DesignSystem/IconTileImageProvider.hpp"
#include "UI/Shared/DesignSystem/ImageProviderOnce.hpp"

#include <QQmlEngine>

namespace kestrune {

namespace {
const QString iconTileProviderName = QStringLiteral("icontile");
}

IconTile* IconTile::create(QQmlEngine* engine, QJSEngine*) {
    addImageProviderOnce<IconTileImageProvider>(*engine, iconTileProviderName);
    return new IconTile;
}

QUrl IconTile::url(double radiusFraction) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(iconTileProviderName);
    // Fixed notation with four decimals, so 0.22 becomes "/0.2200", which the provider reads back
    // as a number.
    url.setPath(QLatin1Char('/') + QString::number(radiusFraction, 'f', 4));
    return url;
}

} // namespace kestrune
