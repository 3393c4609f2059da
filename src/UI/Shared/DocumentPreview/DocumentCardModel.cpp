/*
 * Turns a document's target text into what a card shows and does. `setTarget` parses the text into
 * `url_` and `kind_`, from which the title, icon, label and menu are derived on demand. `load`
 * then fetches the thumbnail and page count asynchronously, and a generation number discards
 * answers for an earlier target. Loading waits for `componentComplete`, so properties set while
 * QML builds the card cause one load. Clicks and menu choices end in the lightbox signal, the link
 * opener or the clipboard.
 */
#include "UI/Shared/DocumentPreview/DocumentCardModel.hpp"

#include "RichText/LinkOpening.hpp"
#include "RichText/LinkTargets.hpp"
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace kestrune {

namespace {

enum class MenuAction { openFullView, openInDefaultApp, showInFileManager, copyPath };

struct MenuEntry {
    const char* label;
    MenuAction action;
};

// Labels and actions share one table, so an index into `menuItems` is the same index in `trigger`
// and reordering needs a change here alone.
constexpr MenuEntry fileMenu[] = {{"Open Full View", MenuAction::openFullView},
                                  {"Open in Default App", MenuAction::openInDefaultApp},
                                  {"Show in File Manager", MenuAction::showInFileManager},
                                  {"Copy Path", MenuAction::copyPath}};
// The same actions serve web documents under other labels. Index 1 copies the address here but
// opens the default app in the file menu, so an index has meaning only together with `remote`.
constexpr MenuEntry webMenu[] = {{"Open in Browser", MenuAction::openInDefaultApp},
                                 {"Copy Address", MenuAction::copyPath}};

// A card thumbnail is asked for at 720 by 480 points at scale 2.
const QSize cardBox = documentThumbnails::cardThumbnailPixels;

} // namespace

DocumentCardModel::DocumentCardModel(QObject* parent) : QObject(parent) {}

DocumentCardModel::~DocumentCardModel() = default;

// Starts no load by itself. Services given before `componentComplete` are kept there and not
// replaced by the engine's.
void DocumentCardModel::setServices(DocumentPreviewServices services) {
    services_ = std::move(services);
}

void DocumentCardModel::componentComplete() {
    // From here on `setTarget` loads by itself; the target set before this is loaded below.
    complete_ = true;
    if (!services_) {
        services_ = DocumentPreviewServices::of(this);
    }
    load();
}

void DocumentCardModel::setTarget(const QString& target) {
    if (target == target_) {
        return;
    }
    target_ = target;
    url_ = linkTargetURL(target.toStdString());
    // The kind is `none` whenever there is no URL, which `kindLabel` relies on.
    kind_ = url_ ? documentPreviewKind(*url_) : DocumentPreviewKind::none;
    emit targetChanged();
    // The displayed title falls back on the URL, so it can change although `title_` did not.
    emit titleChanged();
    // Another way of writing the same path keeps what was made for it.
    if (complete_ && (!url_ || url_->absoluteString != loadedPath_)) {
        load();
    }
}

void DocumentCardModel::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emit titleChanged();
}

void DocumentCardModel::setOpensFullView(bool opens) {
    if (opens == opensFullView_) {
        return;
    }
    opensFullView_ = opens;
    emit opensFullViewChanged();
}

QString DocumentCardModel::displayTitle() const {
    return url_ ? documentFacts::displayTitle(*url_, title_) : title_;
}

QString DocumentCardModel::kindIcon() const {
    return documentFacts::kindIcon(kind_);
}

QString DocumentCardModel::kindLabel() const {
    // The empty URL is never read for its extension: without a URL the kind is `none` and the
    // label is "File".
    return documentFacts::kindLabel(kind_, url_.value_or(URL{}));
}

int DocumentCardModel::previewHeight() const {
    return documentFacts::previewHeight(kind_);
}

// Without a URL `remote` is false, so the file menu is shown.
QStringList DocumentCardModel::menuItems() const {
    QStringList labels;
    if (remote()) {
        for (const MenuEntry& entry : webMenu) {
            labels << QString::fromLatin1(entry.label);
        }
    } else {
        for (const MenuEntry& entry : fileMenu) {
            labels << QString::fromLatin1(entry.label);
        }
    }
    return labels;
}

QString DocumentCardModel::pageCountText() const {
    return documentFacts::pageCountText(pageCount_);
}

std::string DocumentCardModel::path() const {
    return url_ ? url_->path : std::string();
}

// Builds a local file URL from the path, so it suits files; `open` checks `remote` before using
// it.
MediaItem DocumentCardModel::item() const {
    return MediaItem::document(QUrl::fromLocalFile(QString::fromStdString(path())), displayTitle());
}

void DocumentCardModel::open() {
    if (!url_) {
        return;
    }
    if (opensFullView_ && !remote()) {
        emit opened(item());
    } else {
        openInDefaultApp();
    }
}

// An index outside the current menu does nothing: 2 reveals a file but is ignored for a web
// document, whose menu has two entries.
void DocumentCardModel::trigger(int index) {
    const auto act = [this](MenuAction action) {
        switch (action) {
        case MenuAction::openFullView:
            // Goes through `open`, so with `opensFullView_` off this choice also leads to the
            // default app.
            open();
            break;
        case MenuAction::openInDefaultApp:
            openInDefaultApp();
            break;
        case MenuAction::showInFileManager:
            showInFileManager();
            break;
        case MenuAction::copyPath:
            copyPath();
            break;
        }
    };
    if (remote() && index >= 0 && index < int(std::size(webMenu))) {
        act(webMenu[index].action);
    } else if (!remote() && index >= 0 && index < int(std::size(fileMenu))) {
        act(fileMenu[index].action);
    }
}

void DocumentCardModel::openInDefaultApp() {
    // The shared rule: a file that would run is shown in the file manager instead.
    if (url_) {
        openOrReveal(*url_, opener_);
    }
}

void DocumentCardModel::showInFileManager() {
    if (url_ && url_->isFileURL()) {
        opener_.reveal(url_->path);
    }
}

void DocumentCardModel::copyPath() {
    if (!url_) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // A web document gives its whole address, a file its plain path without the URL scheme.
    clipboard->setText(QString::fromStdString(remote() ? url_->absoluteString : url_->path));
}

// Resets the preview, announces that, then starts a fetch if there is a local file and a worker
// executor. Otherwise the status is `failed` at once.
void DocumentCardModel::load() {
    // Raised even when nothing is fetched, so that a running load for the former target cannot
    // fill in this one.
    ++generation_;
    // Recorded before the result is known, so another spelling of a path that failed does not
    // start a second try.
    loadedPath_ = url_ ? std::optional(url_->absoluteString) : std::nullopt;
    thumbnail_ = {};
    pageCount_.reset();
    // Nothing is fetched for a web document: it has no thumbnail.
    status_ =
        url_ && !remote() && services_ && services_->executors.workers ? Status::loading : Status::failed;
    emit previewChanged();
    if (status_ != Status::loading) {
        return;
    }
    const unsigned generation = generation_;
    loadDocumentPreview(*services_, path(), kind_, cardBox, this,
                        [this, generation](documentThumbnails::CardPreview preview) {
                            // If the target changed while load 4 was running, `generation_` is 5
                            // and the answer of load 4 is dropped.
                            if (generation != generation_) {
                                return;
                            }
                            pageCount_ = preview.pageCount;
                            thumbnail_ = std::move(preview.picture);
                            // A missing picture means `failed`, but a page count that came with it
                            // is still shown.
                            status_ = thumbnail_.isNull() ? Status::failed : Status::thumbnail;
                            emit previewChanged();
                        });
}

} // namespace kestrune
