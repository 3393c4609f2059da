#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrune {

// What a view asks of one cached picture: its serial, and the radius of rounded corners in the
// pixels of the image handed out (zero: square). The id is "<serial>" or
// "<serial>/rounded/<radius>", a "#..." suffix ignored.
struct PictureRequest {
    std::uint64_t serial = 0;
    double cornerRadius = 0;

    static std::optional<PictureRequest> parse(const QString& id);
};

// The picture fitted into `box` (aspect kept). Square pictures are only ever scaled down, so a large
// photo never reaches the graphics card whole. A rounded picture is scaled to fill the box either
// way (a small picture shown large would get blurred corners otherwise) and its corners are cut
// with antialiasing into a premultiplied ARGB image. An invalid box keeps the size.
QImage shapedPicture(const QImage& image, QSize box, double cornerRadius);

} // namespace kestrune
