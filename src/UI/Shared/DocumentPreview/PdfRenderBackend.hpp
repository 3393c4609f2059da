#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QtPlugin>

#include <functional>
#include <optional>

namespace kestrune {

// Qt PDF's side of the document previews, built as a plugin (kestrune-pdf.so) loaded at the first
// PDF, so the program neither links nor maps Qt PDF before then. Safe on any thread.
class PdfRenderBackend {
  public:
    struct FirstPage {
        // Set once the document opens, whatever its first page gives.
        std::optional<int> pageCount;
        // Null when the document does not open or has no page.
        QImage picture;
    };

    virtual ~PdfRenderBackend() = default;
    // Opens the document on `device` and draws page 0 at the size `pixelsFor` gives for its size
    // in points.
    virtual FirstPage firstPage(QIODevice& device, const std::function<QSize(QSizeF points)>& pixelsFor) = 0;
};

} // namespace kestrune

#define KestrunePdfRenderBackend_iid "org.kestrune.PdfRenderBackend/1"
Q_DECLARE_INTERFACE(kestrune::PdfRenderBackend, KestrunePdfRenderBackend_iid)
