/*
 * Maps a document's kind, URL and page data to the words, symbols and sizes a card shows. The
 * functions keep no state and read no files, so the card model can call them at any time.
 */
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"

#include <algorithm>

namespace kestrune::documentFacts {

QString kindIcon(DocumentPreviewKind kind) {
    switch (kind) {
    case DocumentPreviewKind::pdf:
        return QStringLiteral("doc.richtext");
    case DocumentPreviewKind::svg:
        return QStringLiteral("square.on.circle");
    case DocumentPreviewKind::image:
        return QStringLiteral("photo");
    case DocumentPreviewKind::quickLook:
        return QStringLiteral("doc.viewfinder");
    // Listed without a `default` label, so compilers that check switches can point out a new kind
    // not handled here.
    case DocumentPreviewKind::none:
        break;
    }
    return QStringLiteral("doc");
}

QString kindLabel(DocumentPreviewKind kind, const URL& url) {
    switch (kind) {
    case DocumentPreviewKind::pdf:
        return QStringLiteral("PDF");
    case DocumentPreviewKind::svg:
        return QStringLiteral("SVG");
    case DocumentPreviewKind::image:
        return QStringLiteral("Image");
    case DocumentPreviewKind::quickLook:
        return QString::fromStdString(url.pathExtension()).toUpper();
    case DocumentPreviewKind::none:
        break;
    }
    return QStringLiteral("File");
}

QString displayTitle(const URL& url, const QString& title) {
    return title.isEmpty() ? QString::fromStdString(url.lastPathComponent()) : title;
}

int previewHeight(DocumentPreviewKind kind) {
    return kind == DocumentPreviewKind::pdf ? 280 : 200;
}

// An unset count, 0 and 1 all give an empty string; 2 gives "2 pages".
QString pageCountText(std::optional<int> pageCount) {
    if (!pageCount || *pageCount < 2) {
        return {};
    }
    return QString::number(*pageCount) + QStringLiteral(" pages");
}

// A page of 595 by 842 points gives 1.21 and 1.07, so the height decides. A page of 200 by 100
// would allow 3.6 but stops at 2. Sides below 1 count as 1, which avoids division by zero.
double pdfThumbnailScale(QSizeF pagePoints) {
    return std::min(
        {720.0 / std::max(pagePoints.width(), 1.0), 900.0 / std::max(pagePoints.height(), 1.0), 2.0});
}

} // namespace kestrune::documentFacts
