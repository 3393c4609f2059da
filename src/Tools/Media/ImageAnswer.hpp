#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Where the image of an image-generation answer is.
struct ImageAnswer {
    // An address to fetch the image from; when that yields nothing, `bytes` stands.
    std::optional<std::string> url;
    std::optional<std::string> bytes;

    bool operator==(const ImageAnswer&) const = default;
};

// Reads an answer body, whatever it holds. A JSON object: the first entry of "data" gives the image as
// standard Base64 in "b64_json", else an address in "url"; the object's own "b64_json" is the image
// when the entry gives none or its address fails. Any other body is the image itself when it is a JPEG
// (more than 100 bytes starting FF D8). Base64 that decodes to nothing counts as no image.
ImageAnswer parseImageAnswer(std::string_view body);

} // namespace kestrune
