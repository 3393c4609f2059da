/*
 * Loads a symbol's SVG from the app's resources, writes the wanted colour into its text and
 * renders it onto a transparent image. The name and colour both come from the image id; without a
 * readable colour the symbol is black.
 */
#include "UI/Shared/DesignSystem/SymbolImageProvider.hpp"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace kestrune {

namespace {

constexpr int defaultSide = 64;

// A file that cannot be opened gives the same empty result as an empty one, which callers take as
// "no such symbol".
QByteArray readSymbol(const QString& name) {
    QFile file(QStringLiteral(":/qt/qml/Kestrune/Shared/DesignSystem/Symbols/%1.svg").arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QByteArray SymbolImageProvider::symbolSource(const QString& name) {
    // Names are the app's own, never paths.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return {};
    }
    QByteArray source = readSymbol(name);
    // The suffix is five characters long, so "star.fill" is retried as "star", but only after its
    // own drawing was not found.
    if (source.isEmpty() && name.endsWith(QStringLiteral(".fill"))) {
        source = readSymbol(name.chopped(5));
    }
    return source;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    const QString name = query < 0 ? id : id.left(query);
    QColor colour(Qt::black);
    if (query >= 0) {
        // Full decoding turns an encoded hash sign back into the "#" that QColor needs to read a
        // hex name.
        const QColor asked(
            QUrlQuery(id.mid(query + 1)).queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (asked.isValid()) {
            colour = asked;
        }
    }
    // Each side falls back by itself: a request of 32 by 0 gives 32 by 64.
    const QSize side(requestedSize.width() > 0 ? requestedSize.width() : defaultSide,
                     requestedSize.height() > 0 ? requestedSize.height() : defaultSide);
    QImage image(side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QByteArray source = symbolSource(name);
    if (!source.isEmpty()) {
        // The SVG text gets the colour without its alpha, which the painter's opacity applies
        // below.
        source.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(source);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter, QRectF(QPointF(0, 0), side));
    }
    if (size) {
        *size = side;
    }
    return image;
}

} // namespace kestrune
