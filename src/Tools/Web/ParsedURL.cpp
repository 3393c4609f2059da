#include "Tools/Web/ParsedURL.hpp"

#include <curl/curl.h>

namespace kestrune {

void ParsedURL::Free::operator()(CURLU* handle) const {
    curl_url_cleanup(handle);
}

ParsedURL::ParsedURL(CURLU* handle) : handle_(handle) {}

std::optional<ParsedURL> ParsedURL::read(const std::string& text) {
    CURLU* handle = curl_url();
    if (!handle)
        return std::nullopt;
    ParsedURL url(handle);
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return url;
}

std::optional<ParsedURL> ParsedURL::parse(const std::string& text) {
    // libcurl can read its own text of a URL otherwise than the URL it read: a host written "%30"
    // reads as "0", whose text reads again as "0.0.0.0". A request reads the text again, so the
    // URL is kept as that second reading, and a check made on its parts holds for the request.
    std::optional<ParsedURL> first = read(text);
    return first ? read(first->text()) : std::nullopt;
}

std::string ParsedURL::part(int which) const {
    char* value = nullptr;
    if (curl_url_get(handle_.get(), static_cast<CURLUPart>(which), &value, 0) != CURLUE_OK)
        return {};
    std::string text = value;
    curl_free(value);
    return text;
}

std::string ParsedURL::scheme() const {
    return part(CURLUPART_SCHEME);
}

std::string ParsedURL::host() const {
    return part(CURLUPART_HOST);
}

std::string ParsedURL::text() const {
    return part(CURLUPART_URL);
}

void ParsedURL::setScheme(const std::string& scheme) {
    curl_url_set(handle_.get(), CURLUPART_SCHEME, scheme.c_str(), 0);
}

} // namespace kestrune
