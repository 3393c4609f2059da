/*
 * Encodes a symbol's name and colour as an image address, and registers the provider that draws it
 * when the engine makes the singleton.
 */
#include "UI/Shared/DesignSystem/Symbol.hpp"

#include "UI/Shared/DesignSystem/ImageProviderOnce.hpp"
#include "UI/Shared/DesignSystem/SymbolImageProvider.hpp"

#include <QQmlEngine>
#include <QUrlQuery>

namespace kestrune {

namespace {
const QString providerName = QStringLiteral("symbol");
}

Symbol* Symbol::create(QQmlEngine* engine, QJSEngine*) {
    addImageProviderOnce<SymbolImageProvider>(*engine, providerName);
    return new Symbol;
}

QUrl Symbol::url(const QString& name, const QColor& colour) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(providerName);
    url.setPath(QLatin1Char('/') + name);
    QUrlQuery query;
    // The name includes alpha as #AARRGGBB, so a translucent colour keeps its opacity on the way
    // to the provider.
    query.addQueryItem(QStringLiteral("color"), colour.name(QColor::HexArgb));
    url.setQuery(query);
    return url;
}

} // namespace kestrune
