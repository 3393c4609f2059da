#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// Where the picture of a source text comes from, decided before anything is read. Only data URIs,
// absolute paths (a leading "~" expanded) and file URLs are read by themselves; web addresses wait for
// the user's click, and relative paths and every other scheme are never read.
struct PictureSource {
    enum class Kind { refused, dataURI, file, web };

    Kind kind = Kind::refused;
    // The data URI itself.
    std::string dataURI;
    std::filesystem::path path;
    // A web address and its host, for "Load image from <host>".
    std::string url;
    std::string host;

    bool operator==(const PictureSource&) const = default;
};

PictureSource pictureSource(std::string_view text);

} // namespace kestrune
