#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

namespace kestrune {

// Rendered pictures by key, bounded by a count and by their bytes: each insertion drops the least
// recently used pictures until both bounds hold (48 pictures of up to 1824 × 2224 would be 780 MB).
class WebRendererCache {
  public:
    WebRendererCache(int maxCount, qint64 maxBytes) : maxCount_(maxCount), maxBytes_(maxBytes) {}

    // The picture under `key`, now the most recently used.
    std::optional<QImage> find(const QString& key);
    void insert(const QString& key, const QImage& picture);

    bool contains(const QString& key) const { return entries_.contains(key); }
    int count() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }

  private:
    struct Entry {
        QImage picture;
        quint64 lastUse = 0;
    };

    void dropLeastRecentlyUsed();

    int maxCount_;
    qint64 maxBytes_;
    qint64 bytes_ = 0;
    quint64 clock_ = 0;
    QHash<QString, Entry> entries_;
};

} // namespace kestrune
