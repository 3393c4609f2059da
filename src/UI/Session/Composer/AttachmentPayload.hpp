#pragma once

#include "ClipboardCapture.hpp"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kestrune {

// An image to attach: its bytes, their MIME type and a file name to show and save it under.
struct ImagePayload {
    QByteArray data;
    QString mimeType;
    QString suggestedName;

    bool operator==(const ImagePayload&) const = default;
};

// A capture made ready to attach: images read, files that are not images (or cannot be read).
struct AttachmentPayload {
    std::optional<QString> text;
    std::vector<ImagePayload> images;
    QList<QUrl> fileURLs;
};

// The extensions (lower case) attached as images: png, jpg, jpeg, gif, webp, heic, heif, tif, tiff, bmp.
bool hasImageExtension(const QString& path);

// Reads files and converts pictures; off the GUI thread. Image files become image payloads (an
// unreadable one stays a file); only without any, the PNG bytes (else the TIFF made PNG, or kept
// when it does not convert) become "clipboard.png". Text beside files or images loses the lines that
// only name files.
AttachmentPayload attachmentPayload(const RawCapture& capture);

// An image file read whole: JPEG, GIF and WebP as they are; HEIC, HEIF, TIFF and BMP made PNG
// ("scan.tiff" becomes "scan.png"; kept as they are when that fails); anything else as PNG by name.
// None when the file cannot be read or is empty.
std::optional<ImagePayload> imagePayloadFromFile(const QString& path);

} // namespace kestrune
