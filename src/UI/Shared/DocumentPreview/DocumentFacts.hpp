#pragma once

#include "RichText/DocumentKinds.hpp"
#include "RichText/URL.hpp"

#include <QSizeF>
#include <QString>

#include <optional>

namespace kestrune {

// What a document card and reader show of a document before anything is read: its symbol, its
// label, its name, the height of its preview and the words of its page count.
namespace documentFacts {

// The symbol of a kind (a name in the design system's symbols).
QString kindIcon(DocumentPreviewKind kind);
// "PDF", "SVG", "Image", "File", or for another document its extension in capitals.
QString kindLabel(DocumentPreviewKind kind, const URL& url);
// The title when it has any text, else the address's last path component.
QString displayTitle(const URL& url, const QString& title);
// PDFs get a taller preview: their first page is usually a portrait sheet.
int previewHeight(DocumentPreviewKind kind);
// "<n> pages" from two pages on; nothing for one page or an unknown count.
QString pageCountText(std::optional<int> pageCount);
// The scale a PDF's first page is drawn at: fitted within 720 by 900 and never above 2.
double pdfThumbnailScale(QSizeF pagePoints);

} // namespace documentFacts

} // namespace kestrune
