#pragma once

// libcurl, opened at its first use rather than linked: it and the TLS, LDAP, SSH and IDN libraries
// it brings would otherwise be mapped and relocated before main on every start, for a window that
// needs none of them to show. Its calls are made through libcurl(), as
// `libcurl().curl_easy_init()`, never to the linked names.
#define CURL_DISABLE_TYPECHECK // the checks are macros named as the functions, which calls here are not
#include <curl/curl.h>

#include "Support/SharedLibrary.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// The functions of libcurl the program calls, each typed as libcurl declares it (the option and
// info setters take their one value variadically, as the library's own do).
struct CurlLibrary {
    explicit CurlLibrary(const std::string& soname = "libcurl.so.4") : library(soname) {}

    SharedLibrary library;
    KESTRUNE_LIBRARY_FUNCTION(library, curl_global_init);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_easy_init);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_easy_cleanup);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_easy_setopt);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_easy_getinfo);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_easy_strerror);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_init);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_cleanup);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_add_handle);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_remove_handle);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_perform);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_poll);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_wakeup);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_multi_info_read);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_slist_append);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_slist_free_all);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_url);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_url_cleanup);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_url_set);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_url_get);
    KESTRUNE_LIBRARY_FUNCTION(library, curl_free);
};

// `curl` itself; throws HttpError{network} naming what is missing when its library or one of its
// functions was not found.
const CurlLibrary& usable(const CurlLibrary& curl);

// The system's libcurl, opened at the first call from any thread and kept for the run. Throws as
// usable() does.
const CurlLibrary& libcurl();

struct CurlUrlFree {
    void operator()(CURLU* url) const;
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// `text` read by libcurl's URL parser with `flags`; null when it does not read as a URL.
CurlUrl readCurlUrl(const std::string& text, unsigned flags = 0);

// One part of a read URL (with libcurl's `flags` for the part); nullopt when the URL has none.
std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which, unsigned flags = 0);

} // namespace kestrune
