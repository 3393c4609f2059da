/*
 * Resolves a source to a picture and publishes the outcome as a status. A new source goes through
 * restart(), which takes a cached picture at once, starts a read on the workers, or waits for
 * load() when the address is on the web. Reads and downloads come back through the main executor
 * to finish(). They carry the generation they were started under, and a result whose generation is
 * no longer current is dropped, so slow work cannot overwrite a newer picture.
 */
#include "UI/Shared/MediaPreview/MediaImageLoader.hpp"

#include "RichText/ImageSources.hpp"
#include "RichText/RemoteImage.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "UI/Shared/MediaPreview/PictureProvider.hpp"
#include "UI/Shared/MediaPreview/PictureReading.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace kestrune {

MediaImageLoader::MediaImageLoader(QObject* parent) : QObject(parent) {}

MediaImageLoader::~MediaImageLoader() {
    download_.request_stop();
}

// Searches from the loader up through its parents; null when none of them leads to the services,
// which callers must allow for.
MediaServices* MediaImageLoader::services() const {
    // Made by QML, or by a view model that QML made.
    for (const QObject* object = this; object; object = object->parent()) {
        if (MediaServices* services = MediaServices::of(object))
            return services;
    }
    return nullptr;
}

void MediaImageLoader::setSource(const QString& source) {
    if (source == source_ && status_ != Status::None)
        return;
    source_ = source;
    emit sourceChanged();
    restart();
}

void MediaImageLoader::setAlt(const QString& alt) {
    if (alt == alt_)
        return;
    alt_ = alt;
    emit sourceChanged();
}

QString MediaImageLoader::title() const {
    const RemoteImagePresentation shown = remoteImagePresentation(alt_.toStdString(), source_.toStdString());
    return QString::fromStdString(shown.title.value_or(std::string()));
}

QString MediaImageLoader::svgSource() const {
    return looksLikeSVG(source_.toStdString()) ? source_ : QString();
}

// Raising the generation drops a read that can no longer be stopped; the stop request ends only a
// download. Without services there is no cache to hold the picture, and the status is Failed.
void MediaImageLoader::showPicture(const QImage& image) {
    ++generation_;
    download_.request_stop();
    source_.clear();
    where_ = {};
    MediaServices* media = services();
    picture_ = media ? media->cache().insert(image) : Picture{};
    setStatus(picture_.isNull() ? Status::Failed : Status::Ready);
}

QString MediaImageLoader::pictureUrl() const {
    return status_ == Status::Ready ? PictureProvider::urlOf(picture_) : QString();
}

QString MediaImageLoader::loadLabel() const {
    if (where_.kind != PictureSource::Kind::web)
        return {};
    return QStringLiteral("Load image from %1").arg(QString::fromStdString(where_.host));
}

void MediaImageLoader::restart() {
    ++generation_;
    download_.request_stop();
    // A stop source cannot be reset once stopped, so the next download needs a new one.
    download_ = std::stop_source();
    picture_ = {};
    const std::string text = source_.toStdString();
    where_ = looksLikeSVG(text) ? PictureSource{} : pictureSource(text);
    MediaServices* media = services();
    if (!media || where_.kind == PictureSource::Kind::refused) {
        // Nothing to load is None; a source that was given but cannot be read is Failed.
        setStatus(source_.isEmpty() || looksLikeSVG(text) ? Status::None : Status::Failed);
        return;
    }
    // Asked before the kind is looked at, so a web picture already in the cache shows without
    // another click.
    if (std::optional<Picture> cached = media->cache().findSource(source_)) {
        picture_ = *cached;
        setStatus(Status::Ready);
        return;
    }
    switch (where_.kind) {
    case PictureSource::Kind::dataURI:
        // The readers capture the text or path and not the loader, since they run on a worker
        // while the loader may change or be destroyed.
        start([text = where_.dataURI] { return imageFromDataURI(text); });
        break;
    case PictureSource::Kind::file:
        start([path = where_.path] { return readPictureFile(path); });
        break;
    case PictureSource::Kind::web:
        setStatus(Status::AwaitingClick);
        break;
    // Already handled by the early return above; listed so that the switch names each kind.
    case PictureSource::Kind::refused:
        break;
    }
}

// Failed is accepted as well as AwaitingClick, so a web address can be tried again after a failed
// download.
void MediaImageLoader::load() {
    MediaServices* media = services();
    if (status_ != Status::AwaitingClick && status_ != Status::Failed)
        return;
    if (!media || where_.kind != PictureSource::Kind::web)
        return;
    download_ = std::stop_source();
    const std::uint64_t generation = ++generation_;
    setStatus(Status::Loading);
    // The transfer waits on the downloads' threads; the decoding runs on the workers like any other.
    media->downloads().post([executors = media->executors(), http = media->http(), url = where_.url,
                             stop = download_.get_token(), self = QPointer(this), generation] {
        std::optional<QByteArray> bytes = fetchPictureBytes(*http, url, stop);
        // Missing bytes still travel the whole way, so that finish() ends the Loading status with
        // Failed.
        executors.workers->post([main = executors.main, bytes = std::move(bytes), self, generation] {
            std::optional<QImage> image = bytes ? decodeImage(*bytes) : std::nullopt;
            main->post([self, generation, image = std::move(image)]() mutable {
                if (self)
                    self->finish(generation, std::move(image));
            });
        });
    });
}

// Needs the services to be there; restart() returns before this when they are not.
void MediaImageLoader::start(std::function<std::optional<QImage>()> read) {
    MediaServices* media = services();
    const std::uint64_t generation = ++generation_;
    setStatus(Status::Loading);
    media->executors().workers->post(
        [main = media->executors().main, self = QPointer(this), generation, read = std::move(read)] {
            std::optional<QImage> image = read();
            // The worker only carries `self`; it is tested back on the main executor, and a loader
            // destroyed meanwhile leaves it null.
            main->post([self, generation, image = std::move(image)]() mutable {
                if (self)
                    self->finish(generation, std::move(image));
            });
        });
}

// In a new loader, file A is read under generation 2 (restart() and start() each add one) and file
// B, set next, under 4; A's late result still carries 2 and is dropped.
void MediaImageLoader::finish(std::uint64_t generation, std::optional<QImage> image) {
    if (generation != generation_)
        return;
    MediaServices* media = services();
    if (!image || image->isNull() || !media) {
        setStatus(Status::Failed);
        return;
    }
    // The generation matched, so source_ is still the one this picture was read from and is the
    // right key for the cache.
    picture_ = media->cache().insert(std::move(*image), source_);
    setStatus(Status::Ready);
}

// Emits even when the status stays the same, as when one cached picture follows another: the
// picture's URL and size and the load label share this signal. Set picture_ and where_ before
// calling.
void MediaImageLoader::setStatus(Status status) {
    status_ = status;
    emit changed();
}

void MediaImageLoader::copyImage() const {
    if (status_ == Status::Ready && !picture_.isNull())
        QGuiApplication::clipboard()->setImage(picture_.image);
}

MediaItem MediaImageLoader::openItem(const QString& title) const {
    if (status_ != Status::Ready || picture_.isNull())
        return {};
    return MediaItem::image(picture_.image, title);
}

} // namespace kestrune
