/*
 * Keeps decoded pictures in one list ordered by use, with two maps of list iterators for lookup by
 * serial and by source. Inserting and finding move an entry to the front, and eviction takes from
 * the back. The public methods that touch this state hold the mutex; the private helpers rely on
 * it being held already.
 */
#include "UI/Shared/MediaPreview/PictureCache.hpp"

namespace kestrune {

namespace {

std::size_t bytesOf(const QImage& image) {
    return static_cast<std::size_t>(image.sizeInBytes());
}

} // namespace

PictureCache::PictureCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

Picture PictureCache::insert(QImage image, const QString& source) {
    const std::lock_guard lock(mutex_);
    // Counting starts at 1, which leaves serial 0 for the null picture.
    Picture picture{++lastSerial_, std::move(image)};
    if (!source.isEmpty()) {
        if (auto old = bySource_.find(source); old != bySource_.end()) {
            // The older picture stays reachable by serial. Its source is cleared so that evicting
            // it later can't erase the newer picture's entry in `bySource_`.
            old->second->source.clear();
            bySource_.erase(old);
        }
    }
    order_.push_front({picture, source});
    bySerial_[picture.serial] = order_.begin();
    if (!source.isEmpty())
        bySource_[source] = order_.begin();
    used_ += bytesOf(picture.image);
    evict();
    return picture;
}

std::optional<Picture> PictureCache::find(std::uint64_t serial) {
    const std::lock_guard lock(mutex_);
    const auto found = bySerial_.find(serial);
    if (found == bySerial_.end())
        return std::nullopt;
    touch(found->second);
    return order_.front().picture;
}

std::optional<Picture> PictureCache::findSource(const QString& source) {
    const std::lock_guard lock(mutex_);
    const auto found = bySource_.find(source);
    if (found == bySource_.end())
        return std::nullopt;
    touch(found->second);
    return order_.front().picture;
}

std::size_t PictureCache::usedBytes() const {
    const std::lock_guard lock(mutex_);
    return used_;
}

void PictureCache::touch(Order::iterator entry) {
    // Splicing moves the node without copying it, so the iterators held in both maps stay valid.
    order_.splice(order_.begin(), order_, entry);
}

void PictureCache::evict() {
    // With a capacity of 100, adding 70 to 60 gives 130 and drops the 60; a lone picture of 150
    // stays.
    while (used_ > capacity_ && order_.size() > 1) {
        const Entry& oldest = order_.back();
        used_ -= bytesOf(oldest.picture.image);
        bySerial_.erase(oldest.picture.serial);
        if (!oldest.source.isEmpty())
            bySource_.erase(oldest.source);
        order_.pop_back();
    }
}

} // namespace kestrune
