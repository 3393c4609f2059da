/*
 * Turns pastes, drops and chosen files into chips and hands them over when a message is sent. Each
 * source becomes a RawCapture that ingest splits into chips; images start as preparing, and
 * prepareImages fills them in from worker results. The attachments and their display rows are
 * parallel vectors, so insertions and removals change both between Qt's begin and end calls.
 * Pictures live apart in a store shared with the QML image provider, under a key of chip id and
 * revision. Services must be set, by configure or componentComplete, before a drop or an image
 * arrives.
 */
#include "AttachmentListModel.hpp"

#include "App/ViewServices.hpp"
#include "AttachmentFiles.hpp"
#include "AttachmentPayload.hpp"
#include "ChipPictureProvider.hpp"
#include "Support/Base64.hpp"
#include "Support/Uuid.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>

#include <algorithm>

namespace kestrune {

namespace {

// What the workers make of one image: its thumbnail, its data URL and the copy written for it.
struct PreparedImage {
    // Without a payload the other three fields stay empty, and the chip is finished without a
    // picture.
    std::optional<ImagePayload> payload;
    std::optional<std::vector<std::uint8_t>> thumbnailJPEG;
    std::string dataURL;
    // Empty without a session, and also when the write failed; the data URL is filled in either
    // case.
    std::optional<std::filesystem::path> copy;
};

std::string standardString(const QString& text) {
    return text.toStdString();
}

// rowFor stores the picture under this key and PictureSourceRole puts the same key in the image
// URL, so both must be built here. Chip "abc" at revision 2 gives "abc/2".
QString pictureKey(const std::string& id, int revision) {
    return QStringLiteral("%1/%2").arg(QString::fromStdString(id)).arg(revision);
}

// Cleaning makes different spellings of one path equal: "/a/./b.png" and "/a//b.png" both give
// "/a/b.png".
QSet<QString> pathKeys(const QList<QUrl>& urls) {
    QSet<QString> keys;
    for (const QUrl& url : urls) {
        keys.insert(QDir::cleanPath(url.toLocalFile()));
    }
    return keys;
}

// Runs on a worker, so it works only from its arguments and touches no model state. A file is read
// from disk; without one the picture data of the capture is converted.
PreparedImage prepareImage(const std::optional<QString>& file, const RawCapture& capture,
                           const AttachmentListModel::SourceContext& context, const ZoriPaths& paths,
                           Date now) {
    PreparedImage prepared;
    if (file) {
        prepared.payload = imagePayloadFromFile(*file);
    } else {
        // Leaves the capture's files and text out, so that only its picture data is converted. One
        // placeholder stands for that data, which is why only the first image is used.
        RawCapture dataOnly;
        dataOnly.pngData = capture.pngData;
        dataOnly.tiffData = capture.tiffData;
        AttachmentPayload converted = attachmentPayload(dataOnly);
        if (!converted.images.empty()) {
            prepared.payload = converted.images.front();
        }
    }
    if (!prepared.payload) {
        return prepared;
    }
    const ImagePayload& image = *prepared.payload;
    if (std::optional<QByteArray> jpeg = downscaledJPEG(image.data, 72)) {
        prepared.thumbnailJPEG.emplace(jpeg->begin(), jpeg->end());
    }
    // An "image/png" whose bytes are "Man" becomes "data:image/png;base64,TWFu". Base64 needs four
    // characters for three bytes, so the string is about a third longer than the image.
    prepared.dataURL = "data:" + standardString(image.mimeType) + ";base64," +
                       base64Encode(std::string_view(image.data.constData(), std::size_t(image.data.size())));
    // The folder belongs to a session, so there is no copy without one. Image files get a copy
    // too, not just pasted pictures. A session without a workspace folder uses the process's
    // current directory.
    if (context.sessionId) {
        const auto folder = attachmentsDirectory(
            paths, context.workspaceFolder.value_or(QDir::currentPath().toStdString()), *context.sessionId);
        prepared.copy =
            writeNewAttachment(folder, standardString(image.suggestedName),
                               std::string_view(image.data.constData(), std::size_t(image.data.size())), now);
    }
    return prepared;
}

} // namespace

// The model starts with a store of its own, so chips work without a QML engine; componentComplete
// may exchange it for the engine's.
AttachmentListModel::AttachmentListModel(QObject* parent)
    : QAbstractListModel(parent), pictures_(std::make_shared<ChipPictureStore>()) {}

AttachmentListModel::~AttachmentListModel() = default;

void AttachmentListModel::configure(Services services) {
    services_.emplace(std::move(services));
}

// Services given earlier through configure win over those of the view. The engine keeps one
// provider under this name: the first model registers its own store, which the engine then owns
// through the provider, and later models adopt that store. Adopting replaces pictures_ without
// moving pictures over, so chips belong after this call.
void AttachmentListModel::componentComplete() {
    QQmlEngine* engine = qmlEngine(this);
    if (!services_) {
        if (ViewServices* services = ViewServices::of(this)) {
            configure({services->executors(), services->clock(), services->paths()});
        }
    }
    if (engine) {
        if (auto* provider =
                dynamic_cast<ChipPictureProvider*>(engine->imageProvider(ChipPictureProvider::name))) {
            pictures_ = provider->store();
        } else {
            engine->addImageProvider(ChipPictureProvider::name, new ChipPictureProvider(pictures_));
        }
    }
}

int AttachmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> AttachmentListModel::roleNames() const {
    return {{AttachmentIdRole, "attachmentId"},
            {KindRole, "kind"},
            {DisplayNameRole, "displayName"},
            {FilePathRole, "filePath"},
            {PathReferenceRole, "pathReference"},
            {IsPreparingRole, "isPreparing"},
            {PictureSourceRole, "pictureSource"},
            {SymbolNameRole, "symbolName"},
            {TooltipRole, "tooltip"},
            {CanPreviewRole, "canPreview"},
            {MenuItemsRole, "menuItems"}};
}

QVariant AttachmentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const Row& row = rows_[std::size_t(index.row())];
    const ComposerAttachment& attachment = attachments_[std::size_t(index.row())];
    switch (role) {
    case AttachmentIdRole:
        return QString::fromStdString(attachment.id);
    case KindRole:
        return QString::fromUtf8(rawValue(attachment.kind));
    case DisplayNameRole:
        return QString::fromStdString(attachment.displayName);
    case FilePathRole:
        return attachment.fileURL ? QString::fromStdString(attachment.fileURL->string()) : QString();
    case PathReferenceRole:
        return QString::fromStdString(attachment.pathReference.value_or(""));
    case IsPreparingRole:
        return attachment.isPreparing;
    case PictureSourceRole:
        // A preparing chip and a symbol chip have no entry in the store, so they answer an empty
        // source.
        if (row.picture != ChipPicture::Kind::picture) {
            return QString();
        }
        return QStringLiteral("image://%1/%2")
            .arg(QLatin1String(ChipPictureProvider::name), pictureKey(attachment.id, row.pictureRevision));
    case SymbolNameRole:
        return chipSymbol(attachment);
    case TooltipRole:
        return chipTooltip(attachment, row.canPreview);
    case CanPreviewRole:
        return row.canPreview;
    case MenuItemsRole:
        return chipMenuItems(attachment, row.canPreview);
    default:
        return {};
    }
}

// Images already being prepared are not affected: ingest was given its own copy of the context.
void AttachmentListModel::setSession(ShownSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    emit sessionChanged();
}

void AttachmentListModel::setAttachmentLightbox(const MediaItem& item) {
    // The value and the id must both match to skip the signal, so an equal item under another id
    // still counts as a change.
    if (attachmentLightbox_ == item && attachmentLightbox_.id() == item.id()) {
        return;
    }
    attachmentLightbox_ = item;
    emit attachmentLightboxChanged();
}

int AttachmentListModel::preparingCount() const {
    return static_cast<int>(std::count_if(attachments_.begin(), attachments_.end(),
                                          [](const ComposerAttachment& a) { return a.isPreparing; }));
}

AttachmentListModel::SourceContext AttachmentListModel::currentContext() const {
    // The QPointer turns null when the session is destroyed. An empty context means that no copy
    // is written and that files are named by their absolute path.
    if (!session_ || !session_->snapshot()) {
        return {};
    }
    const SessionInfo& info = session_->snapshot()->summary.info;
    return {info.id, info.cwd};
}

// A drop at 0 ms followed by a paste at 400 ms is a duplicate when they share at least one path;
// at 600 ms it no longer is. Image data without files has no path to compare, so it counts as a
// repeat of any recent drop that held files.
bool AttachmentListModel::isDuplicateOfRecentDrop(const QSet<QString>& keys, bool holdsImageData) const {
    if (!hasDeskDrop_ || services_->clock->monotonicNow() - lastDeskDropAt_ >= duplicateDropWindow) {
        return false;
    }
    if (!keys.isEmpty()) {
        return keys.intersects(lastDeskDropKeys_);
    }
    return holdsImageData && !lastDeskDropKeys_.isEmpty();
}

QVariant AttachmentListModel::paste() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) {
        return {};
    }
    return acceptFieldContent(captureClipboard(*mime));
}

QVariant AttachmentListModel::acceptFieldContent(const RawCapture& capture) {
    if (!capture.hasFilesOrImages()) {
        return capture.text ? QVariant(*capture.text) : QVariant();
    }
    const bool holdsImageData = !capture.pngData.isEmpty() || !capture.tiffData.isEmpty();
    if (!isDuplicateOfRecentDrop(pathKeys(capture.fileURLs), holdsImageData)) {
        ingest(capture, currentContext(), Announce::atOnce);
    }
    // A duplicate is answered with a string too, even an empty one, because null would make the
    // field paste the content itself.
    return capture.text.value_or(QString());
}

// Chosen files are neither compared with the last drop nor remembered as one, so choosing a file
// twice gives two chips.
void AttachmentListModel::attachFiles(const QList<QUrl>& urls) {
    RawCapture capture;
    capture.fileURLs = urls;
    if (capture.hasFilesOrImages()) {
        ingest(capture, currentContext(), Announce::atOnce);
    }
}

void AttachmentListModel::acceptDeskDrop(const QMimeData& mime) {
    const RawCapture capture = captureDrop(mime);
    if (!capture.hasFilesOrImages()) {
        return;
    }
    // Remembered for acceptFieldContent, which compares later field content with it. The drop
    // itself is not checked, and each new one replaces the last.
    hasDeskDrop_ = true;
    lastDeskDropAt_ = services_->clock->monotonicNow();
    lastDeskDropKeys_ = pathKeys(capture.fileURLs);
    ingest(capture, currentContext(), Announce::whenReady);
}

// Image chips go before other files, each group in its own order: "notes.txt", "a.png", "b.pdf"
// become "a.png", "notes.txt", "b.pdf". The ids are made here because the workers' results find
// their chips by them.
void AttachmentListModel::ingest(const RawCapture& capture, SourceContext context, Announce announce) {
    std::vector<ComposerAttachment> images;
    std::vector<ComposerAttachment> files;
    std::vector<Waiting> waiting;
    for (const QUrl& url : capture.fileURLs) {
        const QString path = url.toLocalFile();
        ComposerAttachment attachment;
        attachment.id = makeUuid();
        attachment.displayName = url.fileName().toStdString();
        attachment.fileURL = path.toStdString();
        attachment.pathReference = attachmentPathReference(path.toStdString(), context.workspaceFolder);
        if (hasImageExtension(path)) {
            attachment.kind = ComposerAttachment::Kind::image;
            attachment.isPreparing = true;
            waiting.push_back({attachment.id, path});
            images.push_back(std::move(attachment));
        } else {
            files.push_back(std::move(attachment));
        }
    }
    // Picture data stands for the paste only when no image file came with it.
    if (images.empty() && (!capture.pngData.isEmpty() || !capture.tiffData.isEmpty())) {
        ComposerAttachment placeholder;
        placeholder.id = makeUuid();
        placeholder.kind = ComposerAttachment::Kind::image;
        placeholder.displayName = "clipboard.png";
        placeholder.isPreparing = true;
        waiting.push_back({placeholder.id, std::nullopt});
        images.push_back(std::move(placeholder));
    }
    images.insert(images.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    append(std::move(images));
    // With nothing to prepare, prepareImages does not run and could not announce a drop later, so
    // it is announced here.
    if (announce == Announce::atOnce || waiting.empty()) {
        emit attachmentsIngested();
    }
    if (!waiting.empty()) {
        prepareImages(std::move(waiting), capture, std::move(context), announce);
    }
}

// A coroutine that takes its arguments by value, since they must outlive the caller while it is
// suspended. It awaits each image before starting the next, so one capture has at most one image
// in work.
AppFlow AttachmentListModel::prepareImages(std::vector<Waiting> waiting, RawCapture capture,
                                           SourceContext context, Announce announce) {
    for (Waiting& next : waiting) {
        // A chip removed while it waited for its turn costs no decoding.
        if (!find(QString::fromStdString(next.id))) {
            continue;
        }
        auto job =
            offMain(services_->executors, this,
                    [file = next.file, capture, context, paths = services_->paths, clock = services_->clock] {
                        return prepareImage(file, capture, context, paths, clock->now());
                    });
        PreparedImage prepared = co_await job;
        // The list may have changed during the wait, so the chip is looked up again by id and no
        // pointer is kept across it. If it is gone, nothing happens and the result is dropped.
        change(next.id, [&](ComposerAttachment& attachment) {
            // Cleared before the payload is checked, so an image that could not be read does not
            // count as preparing forever.
            attachment.isPreparing = false;
            if (!prepared.payload) {
                return;
            }
            if (!next.file) {
                attachment.displayName = prepared.payload->suggestedName.toStdString();
            }
            attachment.thumbnailJPEG = std::move(prepared.thumbnailJPEG);
            attachment.dataURL = std::move(prepared.dataURL);
            // From here the chip points at the copy instead of the source file, and its reference
            // becomes the copy's full path, not one relative to the workspace.
            if (prepared.copy) {
                attachment.fileURL = *prepared.copy;
                attachment.pathReference = prepared.copy->string();
            }
        });
    }
    if (announce == Announce::whenReady) {
        emit attachmentsIngested();
    }
}

void AttachmentListModel::append(std::vector<ComposerAttachment> added) {
    // An empty range is not valid for beginInsertRows. With 3 chips and 2 added, the new rows are
    // 3 to 4.
    if (added.empty()) {
        return;
    }
    const int before = preparingCount();
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    for (ComposerAttachment& attachment : added) {
        // The row is made first, because it reads the attachment that the next line moves away.
        rows_.push_back(rowFor(attachment, nullptr));
        attachments_.push_back(std::move(attachment));
    }
    endInsertRows();
    emit countChanged();
    announcePreparing(before);
}

// The callable edits the attachment in place. It must leave the id alone, since the old picture is
// dropped under it, and must not add or remove chips, which would invalidate the iterator.
template <class Change> bool AttachmentListModel::change(const std::string& id, Change&& change) {
    auto at = std::find_if(attachments_.begin(), attachments_.end(),
                           [&](const ComposerAttachment& a) { return a.id == id; });
    if (at == attachments_.end()) {
        return false;
    }
    const int before = preparingCount();
    const auto row = static_cast<std::size_t>(at - attachments_.begin());
    change(*at);
    rows_[row] = rowFor(*at, &rows_[row]);
    const QModelIndex changed = index(static_cast<int>(row));
    // Naming no roles tells views that all of them may have changed.
    emit dataChanged(changed, changed);
    announcePreparing(before);
    return true;
}

// Both ends are included. An empty list makes clear pass 0 and -1, which returns here. Pictures go
// first, while the id and revision that form their keys still exist.
void AttachmentListModel::removeRows(int first, int last) {
    if (first > last) {
        return;
    }
    const int before = preparingCount();
    beginRemoveRows({}, first, last);
    for (int row = first; row <= last; ++row) {
        dropPicture(attachments_[std::size_t(row)].id, rows_[std::size_t(row)]);
    }
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    attachments_.erase(attachments_.begin() + first, attachments_.begin() + last + 1);
    endRemoveRows();
    emit countChanged();
    announcePreparing(before);
}

// Callers count before their change and call this after it, so listeners hear of it only when the
// number differs and then read the final state.
void AttachmentListModel::announcePreparing(int before) {
    if (preparingCount() != before) {
        emit preparingCountChanged();
    }
}

void AttachmentListModel::dropPicture(const std::string& id, const Row& row) {
    pictures_->remove(pictureKey(id, row.pictureRevision));
}

// A new chip starts at revision 0; a changed one drops its old picture and takes the next number.
// A placeholder at 0 is thus at 1 when finished, and the new image URL makes QML load the new
// picture instead of a cached one.
AttachmentListModel::Row AttachmentListModel::rowFor(const ComposerAttachment& attachment,
                                                     const Row* previous) {
    Row row;
    ChipPicture picture = chipPicture(attachment);
    row.picture = picture.kind;
    if (previous) {
        dropPicture(attachment.id, *previous);
        row.pictureRevision = previous->pictureRevision + 1;
    }
    if (picture.kind == ChipPicture::Kind::picture) {
        pictures_->put(pictureKey(attachment.id, row.pictureRevision), std::move(picture.image));
    }
    row.canPreview = canPreviewAttachment(attachment);
    return row;
}

// The pointer leads into the vector and holds only until chips are added or removed.
const ComposerAttachment* AttachmentListModel::find(const QString& id) const {
    const std::string key = id.toStdString();
    auto at = std::find_if(attachments_.begin(), attachments_.end(),
                           [&](const ComposerAttachment& a) { return a.id == key; });
    return at == attachments_.end() ? nullptr : &*at;
}

void AttachmentListModel::remove(const QString& attachmentId) {
    const std::string id = attachmentId.toStdString();
    // Runs from the end, so a removal does not shift the rows still to be visited.
    for (int row = count() - 1; row >= 0; --row) {
        if (attachments_[std::size_t(row)].id == id) {
            removeRows(row, row);
        }
    }
}

void AttachmentListModel::open(const QString& attachmentId) {
    const ComposerAttachment* attachment = find(attachmentId);
    // A preparing chip does not open, as its data is not there yet.
    if (!attachment || attachment->isPreparing) {
        return;
    }
    if (std::optional<MediaItem> item = attachmentLightboxItem(*attachment)) {
        setAttachmentLightbox(*item);
    } else if (attachment->fileURL) {
        opener_.reveal(*attachment->fileURL);
    }
}

void AttachmentListModel::revealInFileManager(const QString& attachmentId) {
    if (const ComposerAttachment* attachment = find(attachmentId); attachment && attachment->fileURL) {
        opener_.reveal(*attachment->fileURL);
    }
}

void AttachmentListModel::copyPath(const QString& attachmentId) {
    if (const ComposerAttachment* attachment = find(attachmentId); attachment && attachment->fileURL) {
        auto* mime = new QMimeData;
        mime->setText(QString::fromStdString(attachment->fileURL->string()));
        // The clipboard takes ownership of the mime data. It holds the path as plain text, not as
        // a file URL.
        QGuiApplication::clipboard()->setMimeData(mime);
    }
}

QStringList AttachmentListModel::ids() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(attachments_.size()));
    for (const ComposerAttachment& attachment : attachments_) {
        ids.append(QString::fromStdString(attachment.id));
    }
    return ids;
}

void AttachmentListModel::clear() {
    removeRows(0, count() - 1);
}

// The result follows the list, not `ids`, and ids without a chip are skipped. The first pass
// collects and the second removes, so the first can walk the vector undisturbed.
std::vector<ComposerAttachment> AttachmentListModel::take(const std::vector<std::string>& ids) {
    std::vector<ComposerAttachment> taken;
    for (ComposerAttachment& attachment : attachments_) {
        if (std::find(ids.begin(), ids.end(), attachment.id) != ids.end()) {
            // A picture's data moves out (its row goes below), not copied on its way to the message.
            std::optional<std::string> data = std::move(attachment.dataURL);
            // The rest is copied, not moved, because the second pass still needs the id to find
            // the row and drop its picture.
            taken.push_back(attachment);
            taken.back().dataURL = std::move(data);
            // The result of a chip still in work finds no row once it is taken. Were the flag
            // kept, a chip put back after that would stay preparing.
            taken.back().isPreparing = false;
        }
    }
    for (int row = count() - 1; row >= 0; --row) {
        if (std::find(ids.begin(), ids.end(), attachments_[std::size_t(row)].id) != ids.end()) {
            removeRows(row, row);
        }
    }
    return taken;
}

// Two chips put back before three others take rows 0 and 1, and the others move to 2 to 4. Their
// pictures were dropped when they were taken, so rowFor stores them anew, starting again at
// revision 0.
void AttachmentListModel::putBack(std::vector<ComposerAttachment> attachments) {
    if (attachments.empty()) {
        return;
    }
    const int before = preparingCount();
    beginInsertRows({}, 0, static_cast<int>(attachments.size()) - 1);
    std::vector<Row> rows;
    for (const ComposerAttachment& attachment : attachments) {
        rows.push_back(rowFor(attachment, nullptr));
    }
    rows_.insert(rows_.begin(), rows.begin(), rows.end());
    attachments_.insert(attachments_.begin(), std::make_move_iterator(attachments.begin()),
                        std::make_move_iterator(attachments.end()));
    endInsertRows();
    emit countChanged();
    announcePreparing(before);
}

} // namespace kestrune
