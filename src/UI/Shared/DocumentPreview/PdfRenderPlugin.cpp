// Qt PDF behind the document previews, loaded as a plugin at the first PDF (see
// PdfRenderBackend.hpp): the only code that links Qt PDF.
#include "UI/Shared/DocumentPreview/PdfRenderBackend.hpp"

#include <QObject>
#include <QPdfDocument>

namespace kestrune {

class PdfRenderPlugin : public QObject, public PdfRenderBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestrunePdfRenderBackend_iid)
    Q_INTERFACES(kestrune::PdfRenderBackend)

  public:
    FirstPage firstPage(QIODevice& device, const std::function<QSize(QSizeF)>& pixelsFor) override {
        FirstPage result;
        QPdfDocument document;
        document.load(&device);
        if (document.status() != QPdfDocument::Status::Ready)
            return result;
        result.pageCount = document.pageCount();
        if (document.pageCount() >= 1)
            result.picture = document.render(0, pixelsFor(document.pagePointSize(0)));
        document.close();
        return result;
    }
};

} // namespace kestrune

#include "PdfRenderPlugin.moc"
