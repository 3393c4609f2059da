#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A parsed address: enough of a URL for classifying, opening and naming link targets.
struct URL {
    // Lower-cased; empty for a relative reference.
    std::string scheme;
    // The address as accepted (for file URLs made from a path: "file://" and the encoded path).
    std::string absoluteString;
    // The percent-decoded path: a file-system path for file URLs, the URL's path otherwise.
    std::string path;

    bool isFileURL() const { return scheme == "file"; }
    // The part after the last "/", trailing slashes ignored ("/" for the root).
    std::string lastPathComponent() const;
    // After the last "." of the last component when that dot is not its first character; else empty.
    std::string pathExtension() const;

    // Accepts a URL or relative reference written in URL characters: no white space or control
    // characters, none of `"<>\^{|}` and the backtick, and only well-formed percent escapes.
    static std::optional<URL> parse(std::string_view text);
    // A file URL for a path, which is used as given.
    static URL fileURL(std::string_view path);

    bool operator==(const URL&) const = default;
};

// The last path component of a slash-separated path, trailing slashes ignored.
std::string lastPathComponent(std::string_view path);

} // namespace kestrune
