#pragma once

#include <QImage>
#include <QMap>
#include <QQuickImageProvider>

#include <memory>
#include <mutex>

namespace kestrune {

// The chips' pictures by key, written on the GUI thread, read by the image loader's threads.
class ChipPictureStore {
  public:
    void put(const QString& key, QImage image);
    void remove(const QString& key);
    QImage get(const QString& key) const;

  private:
    mutable std::mutex mutex_;
    QMap<QString, QImage> images_;
};

// Serves "image://kestrune-attachments/<key>" from the store.
class ChipPictureProvider : public QQuickImageProvider {
  public:
    static constexpr const char* name = "kestrune-attachments";

    explicit ChipPictureProvider(std::shared_ptr<ChipPictureStore> store);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    const std::shared_ptr<ChipPictureStore>& store() const { return store_; }

  private:
    std::shared_ptr<ChipPictureStore> store_;
};

} // namespace kestrune
