#pragma once

#include "App/AppFlow.hpp"
#include "App/ComposerAttachmentValue.hpp"
#include "App/ShownSession.hpp"
#include "AttachmentChips.hpp"
#include "ClipboardCapture.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace kestrune {

class ChipPictureStore;

// The composer's attachments, one chip per row, in the order they came. Pastes and drops add their
// chips at once (an image as a placeholder that is still preparing, in order); reading, converting,
// thumbnails, Base64 and the copy of a pasted picture run on the workers one step at a time per
// paste or drop, and each result finds its chip again by id (a removed chip's result is dropped).
// The session and workspace folder are those shown when the paste or drop happened.
class AttachmentListModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::ShownSession* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(kestrune::MediaItem attachmentLightbox READ attachmentLightbox WRITE setAttachmentLightbox
                   NOTIFY attachmentLightboxChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int preparingCount READ preparingCount NOTIFY preparingCountChanged)

  public:
    enum Role {
        AttachmentIdRole = Qt::UserRole + 1,
        KindRole,
        DisplayNameRole,
        FilePathRole,
        PathReferenceRole,
        IsPreparingRole,
        PictureSourceRole,
        SymbolNameRole,
        TooltipRole,
        CanPreviewRole,
        MenuItemsRole,
    };

    // A drop on the session column and a paste or field drop of the same files within this time are
    // one gesture seen twice: the later one adds nothing.
    static constexpr std::chrono::milliseconds duplicateDropWindow{600};

    struct Services {
        AppExecutors executors;
        std::shared_ptr<Clock> clock;
        ZoriPaths paths;
    };

    // Where a paste or drop came from: the shown session when it fired.
    struct SourceContext {
        std::optional<std::string> sessionId;
        std::optional<std::string> workspaceFolder;
    };

    explicit AttachmentListModel(QObject* parent = nullptr);
    ~AttachmentListModel() override;
    // Without QML: the services the model runs on.
    void configure(Services services);

    int rowCount(const QModelIndex& parent = {}) const override;
    int count() const { return static_cast<int>(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ShownSession* session() const { return session_; }
    void setSession(ShownSession* session);
    MediaItem attachmentLightbox() const { return attachmentLightbox_; }
    void setAttachmentLightbox(const MediaItem& item);
    int preparingCount() const;

    // Ctrl+V: reads the clipboard. Images and files become chips; answers the text to insert at the
    // caret (empty when none), or null when the clipboard holds nothing of ours (the field pastes as
    // usual).
    Q_INVOKABLE QVariant paste();
    // The same for a clipboard's or a field drop's content.
    QVariant acceptFieldContent(const RawCapture& capture);
    // A drop on the session column: its files or pictures become chips; its text is not used.
    void acceptDeskDrop(const QMimeData& mime);

    // Files or folders chosen in a dialog become chips.
    Q_INVOKABLE void attachFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void remove(const QString& attachmentId);
    // Opens the chip in the lightbox; a chip without a preview is shown in the file manager.
    Q_INVOKABLE void open(const QString& attachmentId);
    Q_INVOKABLE void revealInFileManager(const QString& attachmentId);
    Q_INVOKABLE void copyPath(const QString& attachmentId);
    Q_INVOKABLE void closeLightbox() { setAttachmentLightbox({}); }
    // What a send carries.
    // The chips' ids in list order: what a send names without copying any chip's data.
    Q_INVOKABLE QStringList ids() const;
    Q_INVOKABLE void clear();
    // The chips `ids` that are still here, in list order, taken out and marked ready: what one send
    // carries. Chips added since, or claimed by another send, stay.
    std::vector<ComposerAttachment> take(const std::vector<std::string>& ids);
    // Chips of a send that did not go, back in front in their order.
    void putBack(std::vector<ComposerAttachment> attachments);

    const std::vector<ComposerAttachment>& attachments() const { return attachments_; }
    SourceContext currentContext() const;
    // Whether a paste or field drop of these files (or of image data) repeats a drop on the column.
    bool isDuplicateOfRecentDrop(const QSet<QString>& keys, bool holdsImageData) const;

    void classBegin() override {}
    void componentComplete() override;

  signals:
    void countChanged();
    void sessionChanged();
    void attachmentLightboxChanged();
    void preparingCountChanged();
    // Files or pictures arrived (from a paste at once, from a drop on the column once its pictures are
    // ready): the composer takes the focus.
    void attachmentsIngested();

  private:
    // What a chip shows besides its attachment, row for row with `attachments_` (which alone holds the
    // attachments: a data URL can be tens of megabytes, so it is never copied for a row or a role).
    struct Row {
        ChipPicture::Kind picture = ChipPicture::Kind::symbol;
        int pictureRevision = 0;
        bool canPreview = false;
    };
    struct Waiting {
        std::string id;
        // An image file; none for the pasted or dropped picture data.
        std::optional<QString> file;
    };

    enum class Announce { atOnce, whenReady };
    void ingest(const RawCapture& capture, SourceContext context, Announce announce);
    AppFlow prepareImages(std::vector<Waiting> waiting, RawCapture capture, SourceContext context,
                          Announce announce);
    void append(std::vector<ComposerAttachment> added);
    // Changes the chip `id` if it is still there; false when it is gone.
    template <class Change> bool change(const std::string& id, Change&& change);
    void removeRows(int first, int last);
    Row rowFor(const ComposerAttachment& attachment, const Row* previous);
    void dropPicture(const std::string& id, const Row& row);
    void announcePreparing(int before);
    const ComposerAttachment* find(const QString& id) const;

    std::optional<Services> services_;
    std::vector<ComposerAttachment> attachments_;
    std::vector<Row> rows_;
    std::shared_ptr<ChipPictureStore> pictures_;
    QPointer<ShownSession> session_;
    MediaItem attachmentLightbox_;
    std::chrono::steady_clock::time_point lastDeskDropAt_{};
    bool hasDeskDrop_ = false;
    QSet<QString> lastDeskDropKeys_;
    QtLinkOpener opener_;
};

} // namespace kestrune
