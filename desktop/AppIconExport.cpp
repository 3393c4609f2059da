// Writes the app icon for the desktop's icon theme: a scalable SVG and PNGs at the sizes asked for,
// drawn from the tile and waves symbol the window's AppIcon draws.
//   kestrune-icon-export <symbol.svg> <out.svg> [<side> <out.png>]...
#include "UI/Shared/DesignSystem/AppIconArtwork.hpp"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

namespace {

using namespace kestrune;

// The symbol's drawing (its root's presentation attributes on a group, its children inside),
// scaled from its view box onto a square of `side` centred on the icon of side `iconSide`.
QString symbolGroup(const QString& symbol, double iconSide) {
    // The tag's end is sought from the root tag onwards, so an XML declaration before it is passed
    // over. A text without a closing svg tag gives -1 for closing, which is below rootEnd, and so
    // yields an empty result.
    const qsizetype rootEnd = symbol.indexOf(QLatin1Char('>'), symbol.indexOf(QLatin1String("<svg")));
    const qsizetype closing = symbol.lastIndexOf(QLatin1String("</svg>"));
    if (rootEnd < 0 || closing < rootEnd) {
        return {};
    }
    QString attributes = symbol.mid(symbol.indexOf(QLatin1String("<svg")) + 4,
                                    rootEnd - symbol.indexOf(QLatin1String("<svg")) - 4);
    // Only the width is captured, and one scale serves both axes, so the drawing fills its square
    // exactly when the view box is square and starts at 0 0.
    const QRegularExpressionMatch viewBox =
        QRegularExpression(QStringLiteral(R"svg(viewBox="[-\d.]+ [-\d.]+ ([\d.]+) [\d.]+")svg"))
            .match(attributes);
    if (!viewBox.hasMatch()) {
        return {};
    }
    attributes.remove(QRegularExpression(QStringLiteral(R"svg((xmlns|viewBox)="[^"]*")svg")));
    attributes.replace(QLatin1String("currentColor"), QLatin1String("#ffffff"));
    // Were the fraction 0.5, an icon of 256 would give a side of 128 and an offset of 64, and a
    // view box 32 wide would be scaled by 4.
    const double side = iconSide * AppIconArtwork::symbolFraction;
    const double offset = (iconSide - side) / 2;
    // The attributes and children go in through one arg call, which replaces both at once, so a
    // percent sign and digit within the attributes is not taken for a marker.
    return QStringLiteral(R"svg(<g transform="translate(%1 %1) scale(%2)" opacity="%3" %4>%5</g>)svg")
        .arg(offset)
        .arg(side / viewBox.captured(1).toDouble())
        .arg(AppIconArtwork::symbolOpacity)
        .arg(attributes.simplified(), symbol.mid(rootEnd + 1, closing - rootEnd - 1).trimmed());
}

// The gradient runs from the bottom left corner to the top right in the tile's own units. An empty
// result means the symbol could not be used.
QString iconSvg(const QString& symbol) {
    constexpr double side = 256;
    QString stops;
    for (const auto& stop : AppIconArtwork::tileGradient) {
        stops += QStringLiteral(R"svg(<stop offset="%1" stop-color="%2"/>)svg")
                     .arg(stop.offset)
                     .arg(stop.colour.name());
    }
    const QString group = symbolGroup(symbol, side);
    if (group.isEmpty()) {
        return {};
    }
    // Each arg call fills the lowest marker left, so the group goes in last and its own text is
    // never searched for markers.
    return QStringLiteral(
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%1" viewBox="0 0 %1 %1">)svg"
               R"svg(<defs><linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="%1" )svg"
               R"svg(x2="%1" y2="0">%2</linearGradient></defs>)svg"
               R"svg(<rect width="%1" height="%1" rx="%3" fill="url(#tile)"/>%4</svg>)svg"
               "\n")
        .arg(side)
        .arg(stops)
        .arg(side * AppIconArtwork::cornerFraction)
        .arg(group);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[]) {
    // The program name, two paths and whole pairs make an odd count: 3 writes the SVG alone, 5
    // adds one PNG, and 4 is refused.
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: kestrune-icon-export <symbol.svg> <out.svg> [<side> <out.png>]...\n", stderr);
        return 2;
    }
    QFile symbolFile(QString::fromLocal8Bit(argv[1]));
    if (!symbolFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray svg = iconSvg(QString::fromUtf8(symbolFile.readAll())).toUtf8();
    QSvgRenderer renderer(svg);
    // Writing comes last in the test, so a drawing that fails to load leaves the output path
    // untouched.
    if (svg.isEmpty() || !renderer.isValid() || !writeFile(QString::fromLocal8Bit(argv[2]), svg)) {
        std::fprintf(stderr, "cannot make %s\n", argv[2]);
        return 1;
    }
    for (int i = 3; i + 1 < argc; i += 2) {
        // Text that is no number becomes 0, which the test of side below turns into a failure.
        const int side = QByteArray(argv[i]).toInt();
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new image's pixels are uninitialised, and the corners outside the rounded tile are
        // never painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        if (side <= 0 || !image.save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "cannot make %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
