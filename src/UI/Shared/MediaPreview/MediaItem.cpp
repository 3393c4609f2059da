/*
 * Each factory fills the one payload field that belongs to its kind and leaves the others empty.
 * id() and the comparison switch on the kind and look at that field alone, so a new kind needs a
 * case in both.
 */
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QHash>

namespace kestrune {

MediaItem MediaItem::image(QImage picture, QString title) {
    MediaItem item(Kind::image, std::move(title));
    item.picture_ = std::move(picture);
    return item;
}

MediaItem MediaItem::svg(QString source, QString title) {
    MediaItem item(Kind::svg, std::move(title));
    item.text_ = std::move(source);
    return item;
}

MediaItem MediaItem::url(QUrl address, QString title) {
    MediaItem item(Kind::url, std::move(title));
    item.address_ = std::move(address);
    return item;
}

MediaItem MediaItem::document(QUrl address, QString title) {
    MediaItem item(Kind::document, std::move(title));
    item.address_ = std::move(address);
    return item;
}

// The prefix keeps kinds apart when title and payload would read the same.
QString MediaItem::id() const {
    switch (kind_) {
    case Kind::none:
        return {};
    case Kind::image:
        return QStringLiteral("img:%1:%2").arg(title_).arg(picture_.cacheKey());
    case Kind::svg:
        return QStringLiteral("svg:%1:%2").arg(title_).arg(qHash(text_));
    case Kind::url:
        return QStringLiteral("url:%1:%2").arg(title_, address_.toString(QUrl::FullyEncoded));
    case Kind::document:
        return QStringLiteral("doc:%1:%2").arg(title_, address_.toLocalFile());
    }
    return {};
}

// Kind and title come first because they are cheap, while comparing two pictures may go through
// all their pixels. A picture decoded twice is equal here although its id() differs.
bool MediaItem::operator==(const MediaItem& other) const {
    if (kind_ != other.kind_ || title_ != other.title_) {
        return false;
    }
    switch (kind_) {
    case Kind::none:
        return true;
    case Kind::image:
        return picture_ == other.picture_;
    case Kind::svg:
        return text_ == other.text_;
    case Kind::url:
    case Kind::document:
        return address_ == other.address_;
    }
    return false;
}

} // namespace kestrune
