/*
 * Decides from an image's source string how it is shown and where it is loaded from, without
 * loading anything. Both decisions ask documentTarget(), so a string shown as a document card
 * always gets an image source of Kind::none.
 */
#include "RichText/RemoteImage.hpp"

#include "RichText/DocumentKinds.hpp"
#include "RichText/ImageSources.hpp"
#include "RichText/LinkTargets.hpp"
#include "Support/Files.hpp"

namespace kestrune {

namespace {

std::optional<URL> documentTarget(std::string_view urlString) {
    auto url = linkTargetURL(urlString);
    if (url && isDocumentCardKind(documentPreviewKind(*url)))
        return url;
    return std::nullopt;
}

std::string titleOr(std::string_view alt, std::string fallback) {
    return alt.empty() ? fallback : std::string(alt);
}

} // namespace

RemoteImagePresentation remoteImagePresentation(std::string_view alt, std::string_view urlString) {
    using Kind = RemoteImagePresentation::Kind;
    // Tested before the document check, so a string that passes both is shown as SVG.
    if (looksLikeSVG(urlString))
        return {Kind::svg, titleOr(alt, "SVG"), std::nullopt};
    if (auto document = documentTarget(urlString)) {
        std::optional<std::string> title;
        if (!alt.empty())
            title = std::string(alt);
        return {Kind::documentCard, title, document};
    }
    return {Kind::bitmap, titleOr(alt, "Image"), std::nullopt};
}

ImageSource imageSource(std::string_view urlString) {
    using Kind = ImageSource::Kind;
    if (documentTarget(urlString))
        return {};
    // Has to come before URL::parse(), which could otherwise claim the string as a plain URL. The
    // result carries no data; the caller still needs urlString.
    if (urlString.starts_with("data:"))
        return {Kind::dataURI, {}, std::nullopt};
    if (urlString.starts_with("/") || urlString.starts_with("~"))
        return {Kind::path, expandTilde(urlString).string(), std::nullopt};
    if (auto url = URL::parse(urlString))
        return {Kind::url, {}, url};
    return {Kind::url, {}, URL::fileURL(urlString)};
}

} // namespace kestrune
