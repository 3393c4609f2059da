/*
 * Holds the lightbox's current item and works out from it how it is shown, what is loaded and what
 * can be saved. setItem() is the entry: it resets zoom and footer, then resolve() hands the
 * picture loader what the item needs. The mode is derived from the item on each call and never
 * stored, so it cannot fall out of step. Saves run through the executors and report back into the
 * footer.
 */
#include "UI/Shared/MediaPreview/MediaLightboxModel.hpp"

#include "RichText/DocumentKinds.hpp"
#include "UI/Shared/MediaPreview/MediaSaving.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStandardPaths>

namespace kestrune {

MediaLightboxModel::MediaLightboxModel(QObject* parent) : QObject(parent), picture_(this) {}

void MediaLightboxModel::setItem(const MediaItem& item) {
    // Both tests are needed: ids of different SVG sources can share a hash, and equal pictures
    // decoded separately have different ids. The cheap one goes first.
    if (item.id() == item_.id() && item == item_)
        return;
    // The item is stored before resolve(), which reads it through mode(). The model's own
    // itemChanged and zoomChanged come last, when its state is complete.
    item_ = item;
    zoom_.reset();
    setFooter({}, false);
    resolve();
    emit itemChanged();
    emit zoomChanged();
}

// An address counts as a document too when its kind is one shown as a document card; empty for
// everything else.
QUrl MediaLightboxModel::documentUrl() const {
    if (item_.kind() == MediaItem::Kind::document)
        return item_.url();
    if (item_.kind() == MediaItem::Kind::url) {
        const auto url = URL::parse(item_.url().toString(QUrl::FullyEncoded).toStdString());
        if (url && isDocumentCardKind(documentPreviewKind(*url)))
            return item_.url();
    }
    return {};
}

// The document test comes first because an item of kind url can be either a document or a picture.
// With no item the mode is Picture.
MediaLightboxModel::Mode MediaLightboxModel::mode() const {
    if (!documentUrl().isEmpty())
        return Mode::Document;
    return item_.kind() == MediaItem::Kind::svg ? Mode::Svg : Mode::Picture;
}

QString MediaLightboxModel::title() const {
    return item_.present() ? item_.title() : QStringLiteral("Preview");
}

void MediaLightboxModel::resolve() {
    switch (item_.kind()) {
    case MediaItem::Kind::image:
        picture_.showPicture(item_.picture());
        break;
    case MediaItem::Kind::url:
        // An address shown as a document is not given to the loader as a picture. One shown as a
        // picture still waits for the user's click when it is on the web.
        picture_.setSource(mode() == Mode::Picture ? item_.url().toString(QUrl::FullyEncoded) : QString());
        break;
    default:
        picture_.setSource({});
        break;
    }
}

// The namespace on the calls is needed: inside the class the bare name finds this method, not the
// free function.
QString MediaLightboxModel::proposedFileName() const {
    if (mode() == Mode::Svg)
        return kestrune::proposedFileName(item_.title(), QStringLiteral("diagram"), QStringLiteral(".svg"));
    return kestrune::proposedFileName(item_.present() ? item_.title() : QString(), QStringLiteral("image"),
                                      QStringLiteral(".png"));
}

// Falls back to the home folder when the system names no pictures folder.
QUrl MediaLightboxModel::saveFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QUrl::fromLocalFile(folder);
}

// The zoom state has no signals of its own, so each method that changes it must emit zoomChanged
// itself.
void MediaLightboxModel::pinchChanged(double magnification) {
    zoom_.pinchChanged(magnification);
    emit zoomChanged();
}

void MediaLightboxModel::pinchEnded() {
    zoom_.pinchEnded();
    emit zoomChanged();
}

void MediaLightboxModel::dragChanged(double dx, double dy) {
    zoom_.dragChanged(dx, dy);
    emit zoomChanged();
}

void MediaLightboxModel::dragEnded() {
    zoom_.dragEnded();
    emit zoomChanged();
}

void MediaLightboxModel::wheelZoom(double notches) {
    zoom_.wheel(notches);
    emit zoomChanged();
}

void MediaLightboxModel::toggleZoom() {
    zoom_.toggle();
    emit zoomChanged();
}

void MediaLightboxModel::resetZoom() {
    zoom_.reset();
    emit zoomChanged();
}

void MediaLightboxModel::copyImage() const {
    picture_.copyImage();
}

void MediaLightboxModel::copySvg() const {
    if (item_.kind() == MediaItem::Kind::svg)
        QGuiApplication::clipboard()->setText(item_.svgSource());
}

// Does nothing for a URL that is not a local file, or for a picture that is not Ready. SVG is
// written as its source text; a picture is saved as decoded, without the zoom or pan.
void MediaLightboxModel::save(const QUrl& file) {
    const QString path = file.toLocalFile();
    MediaServices* media = MediaServices::of(this);
    if (path.isEmpty() || !media)
        return;
    // A save that ends after the item changed says nothing about the new one.
    auto done = [this, id = item_.id()](std::optional<QString> failure) {
        if (id == item_.id())
            setFooter(failure.value_or(QString()), false);
    };
    if (mode() == Mode::Svg) {
        // The saving state is raised before the save starts, so that it cannot overwrite what
        // `done` reports.
        setFooter({}, true);
        saveFileBytes(media->executors(), this, item_.svgSource().toUtf8(), path, std::move(done));
        return;
    }
    if (picture_.status() != MediaImageLoader::Status::Ready)
        return;
    setFooter({}, true);
    savePNG(media->executors(), this, picture_.picture().image, path, std::move(done));
}

void MediaLightboxModel::openInDefaultApp() const {
    if (const QUrl url = documentUrl(); !url.isEmpty())
        QDesktopServices::openUrl(url);
}

// Only a local document has a place in the file manager; a web address is ignored.
void MediaLightboxModel::showInFileManager() {
    if (const QUrl url = documentUrl(); url.isLocalFile())
        opener_.reveal(url.toLocalFile().toStdString());
}

// Message and saving state change together under one signal, sent only when at least one of them
// differs.
void MediaLightboxModel::setFooter(const QString& message, bool saving) {
    if (message == footerMessage_ && saving == saving_)
        return;
    footerMessage_ = message;
    saving_ = saving;
    emit footerMessageChanged();
}

} // namespace kestrune
