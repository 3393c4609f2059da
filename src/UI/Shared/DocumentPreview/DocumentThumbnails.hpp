#pragma once

#include "RichText/DocumentKinds.hpp"
#include "UI/Shared/DocumentPreview/PdfRenderBackend.hpp"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrune {

class RegularFile;

// Pictures of documents, made on a worker from regular files only: a FIFO or a device named like a
// document is refused before anything reads it, and every read is capped, so no file can block a
// worker for good or fill memory.
namespace documentThumbnails {

// Pictures and SVG files are drawn in process up to this size; larger files get no picture.
inline constexpr std::uint64_t pictureByteLimit = 64ull << 20;
// Thumbnails in the desktop's cache are a few hundred pixels; anything this large is not one.
inline constexpr std::uint64_t cachedThumbnailByteLimit = 8ull << 20;
// A card's thumbnail is requested at 720 by 480 points at scale 2.
inline const QSize cardThumbnailPixels{1440, 960};

using PdfFirstPage = PdfRenderBackend::FirstPage;

// Opens the PDF through the open file and draws page 0 at `documentFacts::pdfThumbnailScale`, with
// Qt PDF's plugin (loaded at the first PDF; without it no PDF opens).
PdfFirstPage pdfFirstPage(const RegularFile& file);

// A picture or SVG file drawn to fit `box` (pictures never enlarged); null when it does not decode.
QImage pictureThumbnail(RegularFile& file, DocumentPreviewKind kind, QSize box);

// The address the desktop's thumbnail cache is keyed by: the absolute file URI, percent-encoded.
QString fileURI(const std::filesystem::path& path);
// `<thumbnails>/large/<md5 of the file URI>.png`.
std::filesystem::path cachedThumbnailPath(const std::filesystem::path& thumbnailsFolder, const QString& uri);
// The cached large thumbnail of `file` when its recorded Thumb::MTime is the file's modification
// time (a thumbnail of an older version of the file is stale); null otherwise.
QImage cachedThumbnail(const std::filesystem::path& thumbnailsFolder, const std::filesystem::path& path,
                       const RegularFile& file);

// What a card gets from the worker: a page count for PDFs, a picture when one could be made here,
// else whether the desktop's thumbnailer is worth asking (only for a regular file).
struct CardPreview {
    std::optional<int> pageCount;
    QImage picture;
    bool askThumbnailer = false;
    // For the thumbnailer: the file's URI and its MIME type by extension.
    QString uri;
    QString mimeType;
};

// PDFs' first pages, then pictures and SVG in process, then the desktop's cache.
CardPreview loadCardPreview(const std::filesystem::path& path, DocumentPreviewKind kind,
                            const std::filesystem::path& thumbnailsFolder, QSize box = cardThumbnailPixels);

// After the thumbnailer reported the file drawn: its picture from the cache, null when it is not there.
QImage thumbnailerResult(const std::filesystem::path& path, const std::filesystem::path& thumbnailsFolder);

} // namespace documentThumbnails

} // namespace kestrune
