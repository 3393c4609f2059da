/*
 * Turns a diagram's source and colour scheme into a picture, and hands that picture on to the
 * clipboard, a PNG file or the lightbox. A change of either input schedules a load on the event
 * loop; the load goes back to the loading phase, asks the renderer, and a callback ends it as
 * shown or failed. Copying, saving and the lightbox share the one stored picture, which is emptied
 * when a load starts, so they have nothing to work on until its answer arrives.
 */
#include "UI/Shared/MermaidDiagramView/MermaidDiagramModel.hpp"

#include "App/ViewServices.hpp"
#include "UI/Shared/MediaPreview/MediaLightboxModel.hpp"
#include "UI/Shared/MediaPreview/MediaSaving.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace kestrune {

MermaidDiagramModel::MermaidDiagramModel(QObject* parent) : QObject(parent) {}

MermaidDiagramModel::MermaidDiagramModel(WebRenderer& renderer, QObject* parent)
    : QObject(parent), renderer_(&renderer), rendererChosen_(true) {}

MermaidDiagramModel::MermaidDiagramModel(WebRenderer& renderer, std::shared_ptr<Clock> clock,
                                         std::shared_ptr<Executor> main, QObject* parent)
    : QObject(parent), renderer_(&renderer), rendererChosen_(true), clock_(std::move(clock)),
      main_(std::move(main)) {}

// Chosen at the first load, when a model made by QML knows its engine.
WebRenderer* MermaidDiagramModel::renderer() {
    // The lookup happens once even when it finds no services: the flag is set first, so later
    // calls return the stored null.
    if (!std::exchange(rendererChosen_, true)) {
        MediaServices* services = MediaServices::of(this);
        renderer_ = services ? services->renderer() : nullptr;
    }
    return renderer_;
}

void MermaidDiagramModel::setSource(const QString& source) {
    // Until a first load has run, an unchanged source still goes on: an empty source equals the
    // initial value and would otherwise schedule nothing.
    if (source == source_ && !loadedKey_.isEmpty())
        return;
    source_ = source;
    emit sourceChanged();
    scheduleLoad();
}

void MermaidDiagramModel::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
    scheduleLoad();
}

QString MermaidDiagramModel::taskKey() const {
    return QStringLiteral("%1-%2-%3")
        .arg(source_.size())
        .arg(qint64(qHash(source_)))
        .arg(dark_ ? QStringLiteral("dark") : QStringLiteral("light"));
}

// Source and scheme are usually set together as the card is made: one render for both.
void MermaidDiagramModel::scheduleLoad() {
    if (loadScheduled_)
        return;
    loadScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        loadScheduled_ = false;
        // A change undone before the timer fires, such as dark switched on and off again, leaves
        // the key as it was and renders nothing.
        if (taskKey() != loadedKey_)
            load();
    });
}

void MermaidDiagramModel::load() {
    loadedKey_ = taskKey();
    // The callback keeps its own number: if load 2 starts while load 1 is drawing, the answer to
    // load 1 finds 2 here and is dropped.
    const quint64 generation = ++generation_;
    phase_ = Phase::loading;
    picture_ = {};
    emit changed();
    WebRenderer* drawer = renderer();
    if (!drawer)
        return;
    drawer->mermaidImage(source_, dark_, this, [this, drawer, generation](const QImage& picture) {
        if (generation != generation_)
            return;
        picture_ = picture;
        phase_ = picture.isNull() ? Phase::failed : Phase::shown;
        if (picture.isNull()) {
            // A renderer that cannot draw at all gives its own reason; the syntax hint stands in
            // when it has none.
            failureNote_ = drawer->unavailableReason(WebRenderer::Lane::mermaid);
            if (failureNote_.isEmpty())
                failureNote_ =
                    QStringLiteral("Check diagram syntax, or that mermaid.js is installed with Kestrune.");
        }
        emit changed();
    });
}

void MermaidDiagramModel::toggleSource() {
    showSource_ = !showSource_;
    emit changed();
}

void MermaidDiagramModel::copyImage() {
    if (picture_.isNull())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(picture_);
    // The confirmation is optional: without a clock and executor the picture is still copied, just
    // not announced.
    if (CopyConfirmation* confirmation = this->confirmation())
        confirmation->copied("image");
}

bool MermaidDiagramModel::copied() const {
    return confirmation_ && confirmation_->isShown("image");
}

CopyConfirmation* MermaidDiagramModel::confirmation() {
    if (confirmation_)
        return confirmation_.get();
    if (!clock_ || !main_) {
        ViewServices* services = ViewServices::of(this);
        // Nothing is stored on this way out, so the next copy looks for the services again.
        if (!services)
            return nullptr;
        clock_ = services->clock();
        main_ = services->executors().main;
    }
    confirmation_ = std::make_unique<CopyConfirmation>(*clock_, *main_,
                                                       [this](const std::string&) { emit copiedChanged(); });
    return confirmation_.get();
}

QUrl MermaidDiagramModel::saveFolder() {
    return MediaLightboxModel::saveFolder();
}

void MermaidDiagramModel::savePng(const QUrl& file) {
    // Such a call ends without saveFinished, since no save was begun.
    if (picture_.isNull() || !file.isLocalFile())
        return;
    const QString path = file.toLocalFile();
    // The worker gets its own handle on the pixels, so a load that empties picture_ meanwhile does
    // not touch the file being written.
    const QImage picture = picture_;
    const QPointer<MermaidDiagramModel> self(this);
    QThreadPool::globalInstance()->start([self, path, picture] {
        const std::optional<QString> failure = writePNG(picture, path);
        // Posted to the application object because the model may be gone by now; self is tested
        // back on the application's thread, not on the worker.
        QMetaObject::invokeMethod(qApp, [self, failure] {
            if (!self)
                return;
            const bool written = !failure;
            const QString message = failure.value_or(QString());
            // A successful save gives an empty message, which clears the line left by an earlier
            // failure. The message is updated before saveFinished, so its handlers read the new
            // one.
            if (message != self->saveMessage_) {
                self->saveMessage_ = message;
                emit self->saveMessageChanged();
            }
            emit self->saveFinished(written);
        });
    });
}

MediaItem MermaidDiagramModel::lightboxItem() const {
    return picture_.isNull() ? MediaItem() : MediaItem::image(picture_, QStringLiteral("Mermaid diagram"));
}

} // namespace kestrune
