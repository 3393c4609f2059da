#pragma once

#include "RichText/DocumentKinds.hpp"
#include "RichText/URL.hpp"
#include "UI/Shared/DocumentPreview/DocumentPreviewLoad.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

// A document card: a file or web document named in the chat, with its kind, name, page count and a
// thumbnail of its first page, made off the GUI thread once per path. A web document gets no
// thumbnail (nothing is fetched for it) and opens in the browser.
class DocumentCardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // The path or address as written (a markdown document's target, a tool's output).
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // Opening hands a document item up to the lightbox; otherwise the file opens in its default app.
    Q_PROPERTY(bool opensFullView READ opensFullView WRITE setOpensFullView NOTIFY opensFullViewChanged)

    Q_PROPERTY(bool remote READ remote NOTIFY targetChanged)
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY titleChanged)
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY targetChanged)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY targetChanged)
    Q_PROPERTY(int previewHeight READ previewHeight NOTIFY targetChanged)
    Q_PROPERTY(QStringList menuItems READ menuItems NOTIFY targetChanged)
    Q_PROPERTY(Status status READ status NOTIFY previewChanged)
    // A QImage, null unless the status is thumbnail.
    Q_PROPERTY(QVariant thumbnailImage READ thumbnailImage NOTIFY previewChanged)
    Q_PROPERTY(QString pageCountText READ pageCountText NOTIFY previewChanged)

  public:
    enum class Status { loading, thumbnail, failed };
    Q_ENUM(Status)

    explicit DocumentCardModel(QObject* parent = nullptr);
    ~DocumentCardModel() override;

    // For a model made outside QML; otherwise those of its engine are taken when it is complete.
    void setServices(DocumentPreviewServices services);

    void classBegin() override {}
    void componentComplete() override;

    QString target() const { return target_; }
    void setTarget(const QString& target);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool opensFullView() const { return opensFullView_; }
    void setOpensFullView(bool opens);

    bool remote() const { return url_ && !url_->isFileURL(); }
    QString displayTitle() const;
    QString kindIcon() const;
    QString kindLabel() const;
    int previewHeight() const;
    QStringList menuItems() const;
    Status status() const { return status_; }
    QImage thumbnail() const { return thumbnail_; }
    QVariant thumbnailImage() const { return QVariant::fromValue(thumbnail_); }
    std::optional<int> pageCount() const { return pageCount_; }
    QString pageCountText() const;

    // What opening the card shows in the lightbox.
    MediaItem item() const;

    // The click on the card and its "Open" button.
    Q_INVOKABLE void open();
    // The context menu's item at `index` of `menuItems`.
    Q_INVOKABLE void trigger(int index);
    Q_INVOKABLE void openInDefaultApp();
    Q_INVOKABLE void showInFileManager();
    // Leaves the path (a web document's address) alone on the clipboard.
    Q_INVOKABLE void copyPath();

  signals:
    void targetChanged();
    void titleChanged();
    void opensFullViewChanged();
    void previewChanged();
    void opened(const kestrune::MediaItem& item);

  private:
    std::string path() const;
    void load();

    QString target_;
    QString title_;
    bool opensFullView_ = true;
    std::optional<URL> url_;
    DocumentPreviewKind kind_ = DocumentPreviewKind::none;
    // The path the shown preview was made for.
    std::optional<std::string> loadedPath_;
    std::optional<DocumentPreviewServices> services_;
    bool complete_ = false;
    unsigned generation_ = 0;
    Status status_ = Status::loading;
    QImage thumbnail_;
    std::optional<int> pageCount_;
    QtLinkOpener opener_;
};

} // namespace kestrune
