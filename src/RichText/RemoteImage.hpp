#pragma once

#include "RichText/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// How an image block of markdown is shown, decided from its source text alone.
struct RemoteImagePresentation {
    enum class Kind { svg, documentCard, bitmap };

    Kind kind = Kind::bitmap;
    // "SVG" or "Image" stand in for an empty alt text; a document card then has no title.
    std::optional<std::string> title;
    // The document card's target.
    std::optional<URL> documentURL;

    bool operator==(const RemoteImagePresentation&) const = default;
};

inline constexpr double remoteImageMaxHeight = 360;

RemoteImagePresentation remoteImagePresentation(std::string_view alt, std::string_view urlString);

// Where a bitmap is loaded from.
struct ImageSource {
    enum class Kind {
        // A document: the card loads its own preview, nothing is loaded here.
        none,
        dataURI,
        // A file read from disk; `path` has "~" expanded.
        path,
        // A URL (file, data or web) handed to the image loader; text that is no URL is taken as a path.
        url,
    };

    Kind kind = Kind::none;
    std::string path;
    std::optional<URL> url;

    bool operator==(const ImageSource&) const = default;
};

ImageSource imageSource(std::string_view urlString);

} // namespace kestrune
