#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What the media lightbox shows: a decoded picture, SVG source, an address or a document, each with
// a title. The previews hand one up when the user opens them; the holder presents the lightbox while
// it holds one (`present`).
class MediaItem {
    Q_GADGET
    QML_VALUE_TYPE(mediaItem)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString svgSource READ svgSource CONSTANT)
    Q_PROPERTY(QUrl url READ url CONSTANT)

  public:
    enum class Kind { none, image, svg, url, document };
    Q_ENUM(Kind)

    MediaItem() = default;
    static MediaItem image(QImage picture, QString title);
    static MediaItem svg(QString source, QString title);
    static MediaItem url(QUrl address, QString title);
    static MediaItem document(QUrl address, QString title);

    bool present() const { return kind_ != Kind::none; }
    Kind kind() const { return kind_; }
    QString title() const { return title_; }
    const QImage& picture() const { return picture_; }
    QString svgSource() const { return text_; }
    QUrl url() const { return address_; }

    // Keys the lightbox's presentation and reset: the case, the title and the payload's identity. A
    // picture counts by its data (copies of one picture share it, an equal picture decoded again does
    // not); SVG source by its hash in this run; an address by its text; a document by its file path.
    QString id() const;

    // Same case, same title, equal payloads (pictures pixel by pixel).
    bool operator==(const MediaItem& other) const;

  private:
    MediaItem(Kind kind, QString title) : kind_(kind), title_(std::move(title)) {}

    Kind kind_ = Kind::none;
    QString title_;
    QImage picture_;
    QString text_;
    QUrl address_;
};

} // namespace kestrune
