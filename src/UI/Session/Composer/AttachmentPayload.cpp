/*
 * Sorts a raw capture into what gets attached. Each file URL ends up either among the images or in
 * the file list, the capture's own picture bytes are used only when no file gave an image, and the
 * text is filtered last because that depends on the first two results. Image files are typed by
 * suffix alone, and the types marked for it are converted through `pngData`. When a read or a
 * conversion fails, the item is kept in a plainer form: the URL, or the bytes as they were.
 */
#include "AttachmentPayload.hpp"

#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include <QFile>
#include <QFileInfo>

namespace kestrune {

namespace {

struct ImageFileType {
    QString mimeType;
    bool reencodeToPNG;
};

ImageFileType imageFileType(const QString& suffix) {
    if (suffix == u"jpg" || suffix == u"jpeg") {
        return {QStringLiteral("image/jpeg"), false};
    }
    if (suffix == u"gif") {
        return {QStringLiteral("image/gif"), false};
    }
    if (suffix == u"webp") {
        return {QStringLiteral("image/webp"), false};
    }
    // Both suffixes share one MIME type, which reaches a payload only when the conversion fails; a
    // converted picture is labelled image/png.
    if (suffix == u"heic" || suffix == u"heif") {
        return {QStringLiteral("image/heic"), true};
    }
    if (suffix == u"tif" || suffix == u"tiff") {
        return {QStringLiteral("image/tiff"), true};
    }
    if (suffix == u"bmp") {
        return {QStringLiteral("image/bmp"), true};
    }
    // Reached by "png" and by every suffix not listed above, since `imagePayloadFromFile` does not
    // test the suffix first.
    return {QStringLiteral("image/png"), false};
}

} // namespace

bool hasImageExtension(const QString& path) {
    static const QStringList extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("bmp")};
    // Only the last suffix counts, in any case: "trip.old.JPG" gives "jpg" and matches.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

std::optional<ImagePayload> imagePayloadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // `readAll` reports no error of its own, so nothing read is treated like a file that did not
    // open.
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    const ImageFileType type = imageFileType(info.suffix().toLower());
    if (type.reencodeToPNG) {
        if (std::optional<QByteArray> png = pngData(bytes)) {
            // Only the last suffix is replaced: "scan.v2.tiff" becomes "scan.v2.png".
            return ImagePayload{*png, QStringLiteral("image/png"),
                                info.completeBaseName() + QStringLiteral(".png")};
        }
    }
    return ImagePayload{std::move(bytes), type.mimeType, info.fileName()};
}

AttachmentPayload attachmentPayload(const RawCapture& capture) {
    AttachmentPayload payload;
    for (const QUrl& url : capture.fileURLs) {
        const QString path = url.toLocalFile();
        std::optional<ImagePayload> image;
        if (hasImageExtension(path)) {
            image = imagePayloadFromFile(path);
        }
        if (image) {
            payload.images.push_back(std::move(*image));
        } else {
            payload.fileURLs.append(url);
        }
    }
    // Picture bytes beside an image file are ignored, so one paste does not attach two pictures.
    // Beside a PDF alone they are still added.
    if (payload.images.empty()) {
        if (!capture.pngData.isEmpty()) {
            payload.images.push_back(
                {capture.pngData, QStringLiteral("image/png"), QStringLiteral("clipboard.png")});
        } else if (!capture.tiffData.isEmpty()) {
            if (std::optional<QByteArray> png = pngData(capture.tiffData)) {
                payload.images.push_back(
                    {*png, QStringLiteral("image/png"), QStringLiteral("clipboard.png")});
            } else {
                payload.images.push_back(
                    {capture.tiffData, QStringLiteral("image/tiff"), QStringLiteral("clipboard.tiff")});
            }
        }
    }
    if (capture.text) {
        // Tests the finished payload, not the capture, so it has to follow both steps above.
        payload.text = payload.fileURLs.isEmpty() && payload.images.empty() ? capture.text
                                                                            : withoutPathLines(*capture.text);
    }
    return payload;
}

} // namespace kestrune
