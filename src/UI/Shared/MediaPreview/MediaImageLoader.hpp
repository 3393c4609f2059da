#pragma once

#include "UI/Shared/MediaPreview/MediaItem.hpp"
#include "UI/Shared/MediaPreview/PictureCache.hpp"
#include "UI/Shared/MediaPreview/PictureSource.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <stop_token>

namespace kestrune {

class MediaServices;

// The picture of one image source (markdown's image blocks, the lightbox's address items), loaded
// off the GUI thread: data URIs and local files at once, web addresses only after `load()` (the
// user's click on "Load image from <host>"). Each new source drops the result of the one before it
// and stops its download; so does the loader's end.
class MediaImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString alt READ alt WRITE setAlt NOTIFY sourceChanged)
    // The alt text, else "SVG" or "Image".
    Q_PROPERTY(QString title READ title NOTIFY sourceChanged)
    // The source when it is SVG markup (drawn, not loaded); else empty.
    Q_PROPERTY(QString svgSource READ svgSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    Q_PROPERTY(int pictureWidth READ pictureWidth NOTIFY changed)
    Q_PROPERTY(int pictureHeight READ pictureHeight NOTIFY changed)
    Q_PROPERTY(QString loadLabel READ loadLabel NOTIFY changed)

  public:
    enum class Status {
        // No source, or SVG markup.
        None,
        // A web address waiting for the click.
        AwaitingClick,
        Loading,
        Ready,
        // Also a source that is never read (a relative path, another scheme).
        Failed,
    };
    Q_ENUM(Status)

    explicit MediaImageLoader(QObject* parent = nullptr);
    ~MediaImageLoader() override;

    QString source() const { return source_; }
    void setSource(const QString& source);
    QString alt() const { return alt_; }
    void setAlt(const QString& alt);
    QString title() const;
    QString svgSource() const;
    // Shows a picture already decoded (the lightbox's image items), dropping any load under way.
    void showPicture(const QImage& image);

    Status status() const { return status_; }
    QString pictureUrl() const;
    int pictureWidth() const { return picture_.image.width(); }
    int pictureHeight() const { return picture_.image.height(); }
    const Picture& picture() const { return picture_; }
    // "Load image from <host>" for a web address; empty otherwise.
    QString loadLabel() const;

    // The user's click: fetches a web address waiting for it.
    Q_INVOKABLE void load();
    // Puts the picture on the clipboard.
    Q_INVOKABLE void copyImage() const;
    // An image item of the picture titled `title`; none without a picture.
    Q_INVOKABLE kestrune::MediaItem openItem(const QString& title) const;

  signals:
    void sourceChanged();
    void changed();

  private:
    MediaServices* services() const;
    void restart();
    // Reads and decodes on the workers (`read` returns none on failure); the result is applied only
    // while its generation is still the current one.
    void start(std::function<std::optional<QImage>()> read);
    void finish(std::uint64_t generation, std::optional<QImage> image);
    void setStatus(Status status);

    QString source_;
    QString alt_;
    PictureSource where_;
    Status status_ = Status::None;
    Picture picture_;
    std::uint64_t generation_ = 0;
    std::stop_source download_;
};

} // namespace kestrune
