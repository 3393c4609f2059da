/*
 * Sorts a source text into data URI, file, web address or refused, without reading what it points
 * to. The first parse settles plain paths and data URIs; what it reports as a URL is sorted again
 * by scheme, and whatever fits no case is refused.
 */
#include "UI/Shared/MediaPreview/PictureSource.hpp"

#include "RichText/RemoteImage.hpp"

#include <QUrl>

namespace kestrune {

PictureSource pictureSource(std::string_view text) {
    using Kind = PictureSource::Kind;
    const ImageSource source = imageSource(text);
    switch (source.kind) {
    case ImageSource::Kind::none:
        return {};
    case ImageSource::Kind::dataURI:
        return {Kind::dataURI, std::string(text), {}, {}, {}};
    case ImageSource::Kind::path:
        return {Kind::file, {}, source.path, {}, {}};
    case ImageSource::Kind::url:
        break;
    }
    const URL& url = *source.url;
    if (url.isFileURL()) {
        // A path that parsed as no URL comes back as a file URL of the text as written.
        const std::filesystem::path path(url.path);
        // A relative path has no known folder to start from, so it is refused.
        if (!path.is_absolute())
            return {};
        return {Kind::file, {}, path, {}, {}};
    }
    if (url.scheme == "data")
        return {Kind::dataURI, url.absoluteString, {}, {}, {}};
    if (url.scheme == "http" || url.scheme == "https") {
        const QUrl parsed(QString::fromStdString(url.absoluteString), QUrl::StrictMode);
        const QString host = parsed.host();
        // The strict parse must also yield a host, because the view names it when asking to load
        // the picture.
        if (!parsed.isValid() || host.isEmpty())
            return {};
        return {Kind::web, {}, {}, url.absoluteString, host.toStdString()};
    }
    return {};
}

} // namespace kestrune
