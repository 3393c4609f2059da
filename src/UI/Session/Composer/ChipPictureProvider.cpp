/*
 * Holds pictures in a map behind a mutex, shared by whoever puts them and the image provider that
 * looks them up by key and scales them.
 */
#include "ChipPictureProvider.hpp"

namespace kestrune {

void ChipPictureStore::put(const QString& key, QImage image) {
    std::lock_guard lock(mutex_);
    images_.insert(key, std::move(image));
}

void ChipPictureStore::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    images_.remove(key);
}

QImage ChipPictureStore::get(const QString& key) const {
    std::lock_guard lock(mutex_);
    // An unknown key gives a null image, which `requestImage` returns unscaled.
    return images_.value(key);
}

ChipPictureProvider::ChipPictureProvider(std::shared_ptr<ChipPictureStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image), store_(std::move(store)) {}

QImage ChipPictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image = store_->get(id);
    if (size) {
        *size = image.size();
    }
    if (requestedSize.isValid() && !image.isNull()) {
        // Covers the requested box, not fits inside it: 400x200 asked for at 100x100 becomes
        // 200x100.
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace kestrune
