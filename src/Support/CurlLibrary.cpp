#include "Support/CurlLibrary.hpp"

#include "Support/Http.hpp"

// Debian's libcurl links librtmp, which links GnuTLS, whose constructor sets the library up as libcurl
// is opened: some 800 KiB of memory for a library the program never calls, since it speaks HTTP and
// HTTPS alone (CURLOPT_PROTOCOLS_STR) and its libcurl does TLS with OpenSSL. GnuTLS asks this hook,
// which the program exports (kestrune_link_as_program), before that start-up work; code that does
// use GnuTLS sets it up explicitly with gnutls_global_init(), which the hook does not skip.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip() {
    return 1;
}

namespace kestrune {

const CurlLibrary& usable(const CurlLibrary& curl) {
    if (!curl.library.error().empty()) {
        throw HttpError(HttpError::Kind::network, "The HTTP library cannot be used: " + curl.library.error());
    }
    return curl;
}

const CurlLibrary& libcurl() {
    // Never destroyed: a thread still in a transfer as the program exits keeps its functions.
    static const CurlLibrary* const curl = new CurlLibrary();
    return usable(*curl);
}

void CurlUrlFree::operator()(CURLU* url) const {
    libcurl().curl_url_cleanup(url);
}

CurlUrl readCurlUrl(const std::string& text, unsigned flags) {
    CurlUrl url(libcurl().curl_url());
    if (!url || libcurl().curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which, unsigned flags) {
    char* value = nullptr;
    if (libcurl().curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) {
        return std::nullopt;
    }
    std::string part(value);
    libcurl().curl_free(value);
    return part;
}

} // namespace kestrune
