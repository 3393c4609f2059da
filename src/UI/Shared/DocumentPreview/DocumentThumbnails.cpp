/*
 * Makes the pictures for cards and for the reader's picture view. For a card, the file is opened
 * once, then drawn in process if its kind allows, then looked up in the thumbnail cache by URI and
 * modification time; if both give nothing, the result asks for the thumbnailer. Once that has
 * drawn, a second lookup reads the same cache entry. Failures come back as null pictures, with the
 * exceptions from opening files caught in the card and cache functions. The PDF plugin is the one
 * piece of state shared between calls.
 */
#include "UI/Shared/DocumentPreview/DocumentThumbnails.hpp"

#include "Support/RegularFile.hpp"
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"
#include "UI/Shared/ProgramPlugins.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <sys/stat.h>

#include <cmath>

namespace kestrune::documentThumbnails {

namespace {

// At most `limit` bytes; none when the file holds more (it may have grown since it was opened).
std::optional<QByteArray> readCapped(RegularFile& file, std::uint64_t limit) {
    if (file.size() > limit) {
        return std::nullopt;
    }
    std::string bytes;
    // Reading goes on at exactly `limit` bytes, since one more read tells a file that ends there
    // from one that has grown past it.
    while (bytes.size() <= limit && file.readSome(bytes, 1 << 16) > 0) {
    }
    if (bytes.size() > limit) {
        return std::nullopt;
    }
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QImage drawnSVG(const QByteArray& bytes, QSize box) {
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid()) {
        return {};
    }
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty()) {
        natural = renderer.viewBoxF().size();
    }
    if (natural.isEmpty()) {
        return {};
    }
    // A 100 by 50 drawing in a 1440 by 960 box grows by 14.4 to 1440 by 720. A very flat one,
    // 10000 by 1, would round to a height of 0, so each side is kept at 1 or more.
    const QSize size = natural.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo({1, 1});
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the drawing leaves gaps.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

// Asks the open descriptor, not the path, so the time belongs to the file that was opened even if
// the path has been replaced since.
std::optional<std::int64_t> modificationSeconds(const RegularFile& file) {
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0) {
        return std::nullopt;
    }
    return std::int64_t(info.st_mtime);
}

// Qt PDF, in a plugin loaded at the first PDF and kept for the rest of the run.
PdfRenderBackend* pdfRenderer() {
    // A static local is initialised once even when several workers arrive together. A null result
    // is kept as well, so a failed load is not tried again.
    static PdfRenderBackend* const renderer = loadProgramPlugin<PdfRenderBackend>(
        programPluginFile(QStringLiteral("kestrune-pdf.so")), "PDF previews are off");
    return renderer;
}

} // namespace

PdfFirstPage pdfFirstPage(const RegularFile& file) {
    PdfRenderBackend* renderer = pdfRenderer();
    QFile device;
    // The descriptor still belongs to `file`, so the QFile must not close it.
    if (!renderer || !device.open(file.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return {};
    }
    return renderer->firstPage(device, [](QSizeF points) {
        const double scale = documentFacts::pdfThumbnailScale(points);
        // Rounded to whole pixels but at least 1 each way: at a scale of 2, a side of 0.2 points
        // would otherwise round to 0.
        return QSize(std::max(1, int(std::lround(points.width() * scale))),
                     std::max(1, int(std::lround(points.height() * scale))));
    });
}

QImage pictureThumbnail(RegularFile& file, DocumentPreviewKind kind, QSize box) {
    const std::optional<QByteArray> bytes = readCapped(file, pictureByteLimit);
    if (!bytes) {
        return {};
    }
    if (kind == DocumentPreviewKind::svg) {
        return drawnSVG(*bytes, box);
    }
    std::optional<QImage> picture = decodeImage(*bytes);
    if (!picture || picture->isNull()) {
        return {};
    }
    // Shrinks by the tighter side: 4000 by 3000 in a 1440 by 960 box is scaled by 0.32 to 1280 by
    // 960.
    if (picture->width() > box.width() || picture->height() > box.height()) {
        return picture->scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return *picture;
}

QString fileURI(const std::filesystem::path& path) {
    return QString::fromLatin1(
        QUrl::fromLocalFile(
            QString::fromStdString(std::filesystem::absolute(path).lexically_normal().string()))
            .toEncoded());
}

std::filesystem::path cachedThumbnailPath(const std::filesystem::path& thumbnailsFolder, const QString& uri) {
    const QByteArray digest = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    return thumbnailsFolder / "large" / (digest.toStdString() + ".png");
}

QImage cachedThumbnail(const std::filesystem::path& thumbnailsFolder, const std::filesystem::path& path,
                       const RegularFile& file) {
    const std::optional<std::int64_t> modified = modificationSeconds(file);
    if (!modified) {
        return {};
    }
    try {
        RegularFile cached(cachedThumbnailPath(thumbnailsFolder, fileURI(path)));
        std::optional<QByteArray> bytes = readCapped(cached, cachedThumbnailByteLimit);
        if (!bytes) {
            return {};
        }
        // Data that is not a PNG gives a null image without the text key, so the number below
        // fails to parse and the entry is refused.
        QImage thumbnail = QImage::fromData(*bytes, "png");
        // Whole seconds; a fraction some writers add is cut off. (Keys with "::" are read from the
        // decoded picture: the reader's own text lookup splits them.)
        bool ok = false;
        const double recorded = thumbnail.text(QStringLiteral("Thumb::MTime")).toDouble(&ok);
        if (!ok || std::int64_t(recorded) != *modified) {
            return {};
        }
        return thumbnail;
    } catch (const std::exception&) {
        return {};
    }
}

// `box` limits just the pictures and drawings made here; PDF pages and cached thumbnails come in
// their own size. A PDF whose page could not be drawn keeps its page count and goes on to the
// cache, where kinds not drawn in process start.
CardPreview loadCardPreview(const std::filesystem::path& path, DocumentPreviewKind kind,
                            const std::filesystem::path& thumbnailsFolder, QSize box) {
    CardPreview preview;
    try {
        RegularFile file(path);
        if (kind == DocumentPreviewKind::pdf) {
            PdfFirstPage page = pdfFirstPage(file);
            preview.pageCount = page.pageCount;
            if (!page.picture.isNull()) {
                preview.picture = std::move(page.picture);
                return preview;
            }
        } else if (kind == DocumentPreviewKind::image || kind == DocumentPreviewKind::svg) {
            preview.picture = pictureThumbnail(file, kind, box);
            if (!preview.picture.isNull()) {
                return preview;
            }
        }
        preview.picture = cachedThumbnail(thumbnailsFolder, path, file);
        if (preview.picture.isNull()) {
            preview.askThumbnailer = true;
            preview.uri = fileURI(path);
            // Matched by file name, so the content is not read for it.
            preview.mimeType =
                QMimeDatabase()
                    .mimeTypeForFile(QString::fromStdString(path.string()), QMimeDatabase::MatchExtension)
                    .name();
        }
    } catch (const std::exception&) {
        // Missing, unreadable or not a regular file: nothing to draw and nothing to ask for.
    }
    return preview;
}

// Opens the file anew to compare its present modification time, so a file changed while the
// thumbnailer worked gives null and not an outdated picture.
QImage thumbnailerResult(const std::filesystem::path& path, const std::filesystem::path& thumbnailsFolder) {
    try {
        RegularFile file(path);
        return cachedThumbnail(thumbnailsFolder, path, file);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kestrune::documentThumbnails
