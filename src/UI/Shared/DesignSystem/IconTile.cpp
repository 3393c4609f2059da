#include "UI/Shared/DesignSystem/IconTile.hpp"

#include "UI/Shared/DesignSystem/IconTileImageProvider.hpp"

#include <QQmlEngine>

namespace kestrune {

namespace {
const QString iconTileProviderName = QStringLiteral("icontile");
}

IconTile* IconTile::create(QQmlEngine* engine, QJSEngine*) {
    if (!engine->imageProvider(iconTileProviderName)) {
        engine->addImageProvider(iconTileProviderName, new IconTileImageProvider);
    }
    return new IconTile;
}

QUrl IconTile::url(double radiusFraction) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(iconTileProviderName);
    url.setPath(QLatin1Char('/') + QString::number(radiusFraction, 'f', 4));
    return url;
}

} // namespace kestrune
