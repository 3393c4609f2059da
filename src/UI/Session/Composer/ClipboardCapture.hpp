#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace kestrune {

// What a paste or a drop offers, as found: text, PNG bytes, TIFF bytes and local files (each once, in
// order). Read on the GUI thread, where the clipboard lives; converting it is `attachmentPayload`'s
// work, off that thread.
struct RawCapture {
    std::optional<QString> text;
    QByteArray pngData;
    QByteArray tiffData;
    QList<QUrl> fileURLs;

    bool hasFilesOrImages() const { return !pngData.isEmpty() || !tiffData.isEmpty() || !fileURLs.isEmpty(); }
};

// The clipboard, or a drop on the field. Files come from text/uri-list, else from
// x-special/gnome-copied-files (whose bare paths are no files); PNG from image/png, else TIFF from
// image/tiff. Without files or images the text is text/plain, else text/html made plain; beside
// them, text/plain with the lines that only name files dropped (`withoutPathLines`).
RawCapture captureClipboard(const QMimeData& mime);

// A drop on the session column: files when it offers any (its pictures then are not read), else
// image/png, image/tiff, or any other image/* format into the PNG slot. Its text is never used.
RawCapture captureDrop(const QMimeData& mime);

// Whether a drop on the session column would bring anything: a local file, or a picture in an image/*
// format.
bool offersFilesOrImages(const QMimeData& mime);

// Text beside captured files: dropped when every non-empty line (trimmed of blanks) begins with "/",
// "file://" or "~", kept whole and untouched otherwise.
std::optional<QString> withoutPathLines(const QString& text);

} // namespace kestrune
