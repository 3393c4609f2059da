/*
 * Turns encoded bytes into a QImage, and pictures back into PNG or JPEG. The public decoders meet
 * in decode(), which looks at the first 12 bytes and sends HEIF to libheif and the rest to
 * QImageReader. A failure on either route is an empty optional, which the encoding functions pass
 * on. The allocation limit is kept in two places, by Qt's reader setting and by a check in
 * decodeHeif(), because Qt's setting does not bind libheif.
 */
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include "RichText/ImageSources.hpp"
#include "Support/SharedLibrary.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <memory>
#include <mutex>

namespace kestrune {

namespace {

// The limit is one setting for the whole process while decoding may run on several threads, so it
// is set a single time.
void limitReaderAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(decodingAllocationLimitMB); });
}

// libheif, opened at the first HEIF picture: linked, it would map its codecs (x265, aom, dav1d,
// libde265) into every run and run their initialisers before main.
struct Heif {
    SharedLibrary library{"libheif.so.1"};
    KESTRUNE_LIBRARY_FUNCTION(library, heif_check_filetype);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_context_alloc);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_context_free);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_context_read_from_memory_without_copy);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_context_get_primary_image_handle);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_image_handle_release);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_image_handle_get_width);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_image_handle_get_height);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_decode_image);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_image_release);
    KESTRUNE_LIBRARY_FUNCTION(library, heif_image_get_plane_readonly);

    // Null when the library or one of its functions is missing: HEIF pictures then do not decode.
    static const Heif* get() {
        static const Heif heif;
        static const bool complete = [] {
            if (!heif.library.error().empty())
                qWarning("HEIF pictures do not decode: %s", heif.library.error().c_str());
            return heif.library.error().empty();
        }();
        return complete ? &heif : nullptr;
    }
};

// An ISO base media file (its first box the file type) whose brand names HEIF content. Asked of
// libheif only for such a file, so other pictures never load it.
bool looksLikeHeif(const QByteArray& bytes) {
    // Bytes 0 to 3 hold the box's size, 4 to 7 its type and 8 to 11 the major brand, so 12 bytes
    // are enough to ask about.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const Heif* heif = Heif::get();
    return heif && heif->heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 12) ==
                       heif_filetype_yes_supported;
}

// Call only after looksLikeHeif() returned true: that proves Heif::get() is not null. The owners
// made along the way release image, handle and context in that order, whichever return is taken.
std::optional<QImage> decodeHeif(const QByteArray& bytes) {
    const Heif& heif = *Heif::get();
    std::unique_ptr<heif_context, decltype(heif.heif_context_free)> context(heif.heif_context_alloc(),
                                                                            heif.heif_context_free);
    // The context reads `bytes` in place, so they must outlive it; decode() passes a temporary
    // that lives until this call returns.
    if (!context || heif.heif_context_read_from_memory_without_copy(
                            context.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()), nullptr)
                            .code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif.heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> handle(
        rawHandle, heif.heif_image_handle_release);
    const int width = heif.heif_image_handle_get_width(handle.get());
    const int height = heif.heif_image_handle_get_height(handle.get());
    // Four bytes a pixel, checked before the pixels are decoded: 11000 x 11000 needs 484,000,000
    // bytes and passes the 536,870,912 allowed, 12000 x 12000 needs 576,000,000 and is refused.
    // Widening to 64 bits first keeps the product from overflowing int.
    if (width <= 0 || height <= 0 ||
        static_cast<qint64>(width) * height * 4 > static_cast<qint64>(decodingAllocationLimitMB) << 20) {
        return std::nullopt;
    }
    heif_image* rawImage = nullptr;
    if (heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                               nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, decltype(heif.heif_image_release)> image(rawImage, heif.heif_image_release);
    int stride = 0;
    const std::uint8_t* pixels =
        heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels) {
        return std::nullopt;
    }
    // The QImage made here only borrows the pixels, which go away with `image`; copy() gives the
    // result its own. The stride is passed because rows may be padded.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<QImage> decodeImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeImage(buffer);
}

namespace {

// 4000 x 3000 within 1000 scales by 0.25 to 1000 x 750. 5000 x 2 would round its height to 0, so
// each side is held at 1 or more.
QSize fittedWithin(QSize size, int largestSide) {
    const double scale = double(largestSide) / std::max(size.width(), size.height());
    if (scale >= 1)
        return size;
    return {std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))};
}

// Decodes at most `largestSide` pixels on the longer side when given one.
std::optional<QImage> decode(QIODevice& device, std::optional<int> largestSide) {
    // Peeking leaves the device's position alone, so the decoder chosen still reads these bytes.
    const QByteArray head = device.peek(12);
    if (head.isEmpty()) {
        return std::nullopt;
    }
    // libheif decodes from memory only.
    if (looksLikeHeif(head)) {
        // HEIF is decoded at full size and scaled afterwards, so the limit applies to the
        // original's pixels even when a small picture is asked for.
        std::optional<QImage> image = decodeHeif(device.readAll());
        if (image && largestSide && fittedWithin(image->size(), *largestSide) != image->size())
            return image->scaled(fittedWithin(image->size(), *largestSide), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        return image;
    }
    limitReaderAllocations();
    QImageReader reader(&device);
    if (largestSide) {
        // The size is asked for before read(), because the scaled size must be set by then. A
        // picture that already fits gets none and is never enlarged.
        const QSize size = reader.size();
        if (size.isValid() && fittedWithin(size, *largestSide) != size)
            reader.setScaledSize(fittedWithin(size, *largestSide));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

} // namespace

std::optional<QImage> decodeImage(QIODevice& device) {
    return decode(device, std::nullopt);
}

std::optional<QImage> decodeImageWithin(const QByteArray& bytes, int largestSide) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer, largestSide);
}

std::optional<QByteArray> pngData(const QByteArray& bytes) {
    std::optional<QImage> image = decodeImage(bytes);
    if (!image) {
        return std::nullopt;
    }
    return encode(*image, "png", -1);
}

std::optional<QByteArray> downscaledJPEG(const QByteArray& bytes, int largestSide) {
    std::optional<QImage> image = decodeImageWithin(bytes, largestSide);
    // Ruling out empty sides also keeps fittedWithin() from dividing by zero.
    if (!image || image->width() <= 0 || image->height() <= 0) {
        return std::nullopt;
    }
    // A decoder that cannot scale as it reads gave the whole picture.
    const QSize size = fittedWithin(image->size(), largestSide);
    QImage scaled =
        size == image->size() ? *image : image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha: transparent pixels go on white rather than black.
    QImage opaque(scaled.size(), QImage::Format_RGB32);
    // A new QImage's pixels are undefined until filled.
    opaque.fill(Qt::white);
    {
        // The block ends the painter before the picture is encoded.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, scaled);
    }
    return encode(opaque, "jpeg", 70);
}

std::optional<QImage> imageFromDataURI(std::string_view text) {
    std::optional<std::string> bytes = dataURIBytes(text);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeImage(QByteArray(bytes->data(), qsizetype(bytes->size())));
}

} // namespace kestrune
