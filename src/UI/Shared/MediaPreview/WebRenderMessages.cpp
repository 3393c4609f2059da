/*
 * Turns pictures into stream fields and back, and cuts incoming bytes into messages. Appended
 * bytes wait until next() finds a length and its whole body. Callers repeat next() until it gives
 * none, then ask broken(), since a bad length gives none too.
 */
#include "UI/Shared/MediaPreview/WebRenderMessages.hpp"

namespace kestrune {

QDataStream& operator<<(QDataStream& out, const WebRenderPicture& picture) {
    // Four bytes a pixel leave no row padding, so the reader gets the same byte count from the
    // sides alone. A null image goes out as 0 × 0.
    const QImage pixels = picture.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out << qint32(pixels.width()) << qint32(pixels.height()) << pixels.devicePixelRatio();
    out.writeRawData(reinterpret_cast<const char*>(pixels.constBits()), int(pixels.sizeInBytes()));
    return out;
}

QDataStream& operator>>(QDataStream& in, WebRenderPicture& picture) {
    picture.image = QImage();
    qint32 width = 0;
    qint32 height = 0;
    qreal ratio = 1;
    in >> width >> height >> ratio;
    // Each side at most the largest message's worth of pixels.
    constexpr qint64 largest = WebRenderMessageReader::largestMessage / 4;
    // Widened before multiplying: in 32 bits 65536 × 65536 could wrap to 0 and pass.
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || qint64(width) * height > largest)
        return in;
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull() || in.readRawData(reinterpret_cast<char*>(pixels.bits()),
                                          int(pixels.sizeInBytes())) != pixels.sizeInBytes())
        return in;
    pixels.setDevicePixelRatio(ratio > 0 ? ratio : 1);
    picture.image = std::move(pixels);
    return in;
}

std::optional<QByteArray> WebRenderMessageReader::next() {
    if (broken_ || pending_.size() - read_ < 4)
        return std::nullopt;
    quint32 length = 0;
    // Highest byte first: 0, 0, 1, 2 gives 258.
    for (int i = 0; i < 4; ++i)
        length = length << 8 | quint8(pending_[read_ + i]);
    if (length > largestMessage) {
        broken_ = true;
        return std::nullopt;
    }
    // read_ stays before the length, so a later call reads it again once more bytes are in.
    if (pending_.size() - read_ - 4 < qsizetype(length))
        return std::nullopt;
    QByteArray body = pending_.mid(read_ + 4, length);
    read_ += 4 + qsizetype(length);
    // Bytes already read are dropped once they are the larger part, so appends stay cheap.
    if (read_ > pending_.size() / 2) {
        pending_.remove(0, read_);
        read_ = 0;
    }
    return body;
}

} // namespace kestrune
