#include "Tools/Web/ParsedURL.hpp"

#include "Support/CurlLibrary.hpp"

namespace kestrune {

void ParsedURL::Free::operator()(CURLU* handle) const {
    CurlUrlFree()(handle);
}

ParsedURL::ParsedURL(CURLU* handle) : handle_(handle) {}

std::optional<ParsedURL> ParsedURL::read(const std::string& text) {
    CurlUrl url = readCurlUrl(text, CURLU_NON_SUPPORT_SCHEME);
    if (!url)
        return std::nullopt;
    return ParsedURL(url.release());
}

std::optional<ParsedURL> ParsedURL::parse(const std::string& text) {
    // libcurl can read its own text of a URL otherwise than the URL it read: a host written "%30"
    // reads as "0", whose text reads again as "0.0.0.0". A request reads the text again, so the
    // URL is kept as that second reading, and a check made on its parts holds for the request.
    std::optional<ParsedURL> first = read(text);
    return first ? read(first->text()) : std::nullopt;
}

std::string ParsedURL::part(int which) const {
    return curlUrlPart(handle_.get(), static_cast<CURLUPart>(which)).value_or("");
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
    libcurl().curl_url_set(handle_.get(), CURLUPART_SCHEME, scheme.c_str(), 0);
}

} // namespace kestrune
