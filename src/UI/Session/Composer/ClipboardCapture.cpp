/*
 * Reads MIME data into a `RawCapture` without converting any picture. Files are gathered first,
 * because their presence decides what happens to the rest: a drop with local files skips its
 * pictures, and a paste with files or images filters its text. Both captures pass URLs through one
 * `FileAcceptance`, which writes straight into the capture's list. PNG is preferred, and TIFF is
 * asked for only when there is no PNG.
 */
#include "ClipboardCapture.hpp"

#include <QDir>
#include <QMimeData>
#include <QSet>
#include <QTextDocumentFragment>

namespace kestrune {

namespace {

// Accepts local files once each, by their cleaned path.
class FileAcceptance {
  public:
    // Keeps a reference to the caller's list, which must outlive this object.
    explicit FileAcceptance(QList<QUrl>& accepted) : accepted_(accepted) {}

    void offer(const QUrl& url) {
        if (!url.isLocalFile()) {
            return;
        }
        // The cleaned path serves only as the key, so "/a/./b" and "/a/b" count once; the URL is
        // appended as it was offered.
        const QString key = QDir::cleanPath(url.toLocalFile());
        if (key.isEmpty() || seen_.contains(key)) {
            return;
        }
        seen_.insert(key);
        accepted_.append(url);
    }

  private:
    QList<QUrl>& accepted_;
    QSet<QString> seen_;
};

void captureFiles(const QMimeData& mime, FileAcceptance& files, const QList<QUrl>& accepted) {
    for (const QUrl& url : mime.urls()) {
        files.offer(url);
    }
    // This is the list `files` appends to, so it being non-empty means the URLs above already gave
    // a local file.
    if (!accepted.isEmpty()) {
        return;
    }
    // "copy" or "cut", then one URL a line. A line without a scheme is a bare path, no file.
    const QString copied = QString::fromUtf8(mime.data(QStringLiteral("x-special/gnome-copied-files")));
    const QStringList lines = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts at 1 to pass over the verb line. `trimmed` also takes off a carriage return left by
    // the split.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        files.offer(QUrl(lines[i].trimmed()));
    }
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

QString trimmedOfBlanks(QStringView piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    // The category test covers more than the plain space, such as the no-break space.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(piece[begin])) {
        ++begin;
    }
    while (end > begin && blank(piece[end - 1])) {
        --end;
    }
    return piece.mid(begin, end - begin).toString();
}

std::optional<QString> nonEmpty(QString text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QString> withoutPathLines(const QString& text) {
    qsizetype start = 0;
    // Runs one step past the last character, so that a final line without a break is examined too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) {
            continue;
        }
        // Skips empty pieces, such as the one between the two characters of "\r\n".
        if (i > start) {
            const QString piece = trimmedOfBlanks(QStringView(text).mid(start, i - start));
            if (!piece.startsWith(u'/') && !piece.startsWith(QStringLiteral("file://")) &&
                !piece.startsWith(u'~')) {
                // One ordinary line saves the whole text: "/tmp/a.png" followed by "see this"
                // comes back with both lines.
                return text;
            }
        }
        start = i + 1;
    }
    return std::nullopt;
}

RawCapture captureClipboard(const QMimeData& mime) {
    RawCapture capture;
    FileAcceptance files(capture.fileURLs);
    // Must run before `hasFilesOrImages` is asked below, as it fills `fileURLs` through the
    // reference.
    captureFiles(mime, files, capture.fileURLs);
    capture.pngData = mime.data(QStringLiteral("image/png"));
    if (capture.pngData.isEmpty()) {
        capture.tiffData = mime.data(QStringLiteral("image/tiff"));
    }
    const QString plain = mime.hasText() ? mime.text() : QString();
    if (!capture.hasFilesOrImages()) {
        capture.text = nonEmpty(plain);
        // HTML is a fallback for missing or empty plain text; it is not used beside files or
        // images.
        if (!capture.text && mime.hasHtml()) {
            capture.text = nonEmpty(QTextDocumentFragment::fromHtml(mime.html()).toPlainText());
        }
    } else if (!plain.isEmpty()) {
        capture.text = withoutPathLines(plain);
    }
    return capture;
}

RawCapture captureDrop(const QMimeData& mime) {
    RawCapture capture;
    FileAcceptance files(capture.fileURLs);
    bool offersFiles = false;
    for (const QUrl& url : mime.urls()) {
        offersFiles = offersFiles || url.isLocalFile();
        files.offer(url);
    }
    if (offersFiles) {
        return capture;
    }
    capture.pngData = mime.data(QStringLiteral("image/png"));
    if (capture.pngData.isEmpty()) {
        capture.tiffData = mime.data(QStringLiteral("image/tiff"));
    }
    if (capture.pngData.isEmpty() && capture.tiffData.isEmpty()) {
        // Takes the first image format that yields bytes and passes over those that come back
        // empty.
        for (const QString& format : mime.formats()) {
            if (format.startsWith(QStringLiteral("image/"))) {
                capture.pngData = mime.data(format);
                if (!capture.pngData.isEmpty()) {
                    break;
                }
            }
        }
    }
    return capture;
}

// Looks only at URLs and format names and fetches no picture data, which keeps it light enough to
// ask on every drag move.
bool offersFilesOrImages(const QMimeData& mime) {
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    for (const QString& format : mime.formats()) {
        if (format.startsWith(QStringLiteral("image/"))) {
            return true;
        }
    }
    return false;
}

} // namespace kestrune
