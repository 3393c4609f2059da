#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kestrune {

// A decoded picture and the serial number that is its identity: two decodes of the same bytes are two
// pictures. The pixels are shared, never copied.
struct Picture {
    std::uint64_t serial = 0;
    QImage image;

    bool isNull() const { return serial == 0; }
};

// The pictures the views show, by serial number and by the source they were loaded from, bounded by
// their decoded bytes: past the bound the least recently used go first (the newest always stays).
// Views keep their own picture, so a dropped entry only costs a reload when its source comes back.
// Safe from any thread.
class PictureCache {
  public:
    explicit PictureCache(std::size_t capacityBytes);

    // Keeps `image` under a new serial number, and under `source` when that is not empty.
    Picture insert(QImage image, const QString& source = {});
    std::optional<Picture> find(std::uint64_t serial);
    std::optional<Picture> findSource(const QString& source);

    std::size_t usedBytes() const;
    std::size_t capacityBytes() const { return capacity_; }

  private:
    struct Entry {
        Picture picture;
        QString source;
    };
    using Order = std::list<Entry>;

    void touch(Order::iterator entry);
    void evict();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::uint64_t lastSerial_ = 0;
    std::size_t used_ = 0;
    // Most recently used first.
    Order order_;
    std::unordered_map<std::uint64_t, Order::iterator> bySerial_;
    std::unordered_map<QString, Order::iterator> bySource_;
};

} // namespace kestrune
