/*
 * Encodes a solid fraction and a colour as an image address, and registers the provider that
 * decodes it when the engine makes the singleton.
 */
#include "UI/Shared/DesignSystem/Glow.hpp"

#include "UI/Shared/DesignSystem/GlowImageProvider.hpp"
#include "UI/Shared/DesignSystem/ImageProviderOnce.hpp"

#include <QQmlEngine>
#include <QUrlQuery>

namespace kestrune {

namespace {
const QString glowProviderName = QStringLiteral("glow");
}

Glow* Glow::create(QQmlEngine* engine, QJSEngine*) {
    addImageProviderOnce<GlowImageProvider>(*engine, glowProviderName);
    return new Glow;
}

QUrl Glow::url(double solidFraction, const QColor& colour) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(glowProviderName);
    // Four fixed decimals: 0.4 becomes "/0.4000", and fractions that round alike share one
    // address.
    url.setPath(QLatin1Char('/') + QString::number(solidFraction, 'f', 4));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("color"), colour.name(QColor::HexArgb));
    url.setQuery(query);
    return url;
}

} // namespace kestrune
