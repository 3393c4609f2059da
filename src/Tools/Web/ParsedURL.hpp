#pragma once

#include <memory>
#include <optional>
#include <string>

using CURLU = struct Curl_URL;

namespace kestrune {

// An absolute URL of any scheme, read with libcurl's parser: the one the requests themselves go
// through, so a check made on its parts holds for the request. Move-only.
class ParsedURL {
  public:
    // nullopt when the text is not an absolute URL.
    static std::optional<ParsedURL> parse(const std::string& text);

    // Lower case.
    std::string scheme() const;
    // IPv4 in dotted form, IPv6 in brackets; empty when the URL has none (file:///…).
    std::string host() const;
    std::string text() const;
    void setScheme(const std::string& scheme);

  private:
    explicit ParsedURL(CURLU* handle);
    static std::optional<ParsedURL> read(const std::string& text);

    std::string part(int which) const;

    struct Free {
        void operator()(CURLU* handle) const;
    };
    std::unique_ptr<CURLU, Free> handle_;
};

} // namespace kestrune
