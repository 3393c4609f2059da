/*
 * Each hit or insertion stamps its entry with a rising clock_, and eviction removes the lowest
 * stamp. bytes_ follows the sizes of the stored pictures, so every removal must subtract what its
 * insertion added.
 */
#include "UI/Shared/MediaPreview/WebRendererCache.hpp"

namespace kestrune {

std::optional<QImage> WebRendererCache::find(const QString& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    found->lastUse = ++clock_;
    return found->picture;
}

void WebRendererCache::insert(const QString& key, const QImage& picture) {
    if (const auto old = entries_.find(key); old != entries_.end()) {
        bytes_ -= old->picture.sizeInBytes();
        entries_.erase(old);
    }
    entries_.insert(key, Entry{picture, ++clock_});
    bytes_ += picture.sizeInBytes();
    // The newest entry has the highest stamp and the last one is kept, so a picture larger than
    // maxBytes_ on its own still stays.
    while (entries_.size() > 1 && (entries_.size() > maxCount_ || bytes_ > maxBytes_))
        dropLeastRecentlyUsed();
}

void WebRendererCache::dropLeastRecentlyUsed() {
    auto oldest = entries_.begin();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->lastUse < oldest->lastUse)
            oldest = entry;
    }
    bytes_ -= oldest->picture.sizeInBytes();
    entries_.erase(oldest);
}

} // namespace kestrune
