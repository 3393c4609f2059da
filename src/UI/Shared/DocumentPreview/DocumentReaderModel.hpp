#pragma once

#include "RichText/DocumentKinds.hpp"
#include "UI/Shared/DocumentPreview/DocumentPreviewLoad.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

class RegularFile;

// The full view of a document in the lightbox: a PDF's pages, a picture or SVG drawing at full size,
// another document's large thumbnail, or nothing for a file that is not previewed. Files are opened
// and read on a worker, regular files only; the PDF view gets the file already open, so nothing on
// the GUI thread opens a path that could block.
class DocumentReaderModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // The document's file URL.
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(View view READ view NOTIFY urlChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY urlChanged)
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY urlChanged)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY urlChanged)
    Q_PROPERTY(Status status READ status NOTIFY contentChanged)
    // For the PDF view: the verified open file, and Qt's PDF document (a PdfDocument) reading it.
    Q_PROPERTY(QUrl pdfSource READ pdfSource NOTIFY contentChanged)
    Q_PROPERTY(QObject* pdfDocument READ pdfDocument NOTIFY contentChanged)
    // The picture, SVG drawing or thumbnail (a QImage).
    Q_PROPERTY(QVariant pictureImage READ pictureImage NOTIFY contentChanged)

  public:
    enum class View { pdf, picture, thumbnail, unavailable };
    Q_ENUM(View)
    enum class Status { loading, ready, failed };
    Q_ENUM(Status)

    explicit DocumentReaderModel(QObject* parent = nullptr);
    ~DocumentReaderModel() override;

    void setServices(DocumentPreviewServices services);

    void classBegin() override {}
    void componentComplete() override;

    QUrl url() const { return url_; }
    void setUrl(const QUrl& url);
    View view() const;
    QString displayName() const;
    QString kindIcon() const;
    QString kindLabel() const;
    Status status() const { return status_; }
    QUrl pdfSource() const { return pdfSource_; }
    QObject* pdfDocument() const { return pdfDocument_; }
    QImage picture() const { return picture_; }
    QVariant pictureImage() const { return QVariant::fromValue(picture_); }

    Q_INVOKABLE void openInDefaultApp();

  signals:
    void urlChanged();
    void contentChanged();

  private:
    void load();
    void openPdfDocument();
    void retirePdfDocument();

    QUrl url_;
    DocumentPreviewKind kind_ = DocumentPreviewKind::none;
    std::optional<DocumentPreviewServices> services_;
    bool complete_ = false;
    unsigned generation_ = 0;
    Status status_ = Status::loading;
    // Held open while the PDF view reads it through /proc/self/fd.
    std::shared_ptr<RegularFile> pdfFile_;
    QUrl pdfSource_;
    QObject* pdfDocument_ = nullptr;
    QPointer<QQmlEngine> engine_;
    QImage picture_;
    QtLinkOpener opener_;
};

} // namespace kestrune
