#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// Why the media client got no image or video; what() is the text the model reads.
class MediaGenError : public std::runtime_error {
  public:
    enum class Kind { http, notAuthenticated, noImageData, tierRestricted, downloadFailed };

    // "HTTP <status>: <first 200 characters of the body>"
    static MediaGenError http(int status, std::string_view body);
    static MediaGenError notAuthenticated();
    static MediaGenError noImageData();
    static MediaGenError tierRestricted();
    // "Image download failed: <reason>"
    static MediaGenError downloadFailed(const std::string& reason);

    Kind kind() const { return kind_; }

  private:
    MediaGenError(Kind kind, const std::string& description);

    Kind kind_;
};

} // namespace kestrune
