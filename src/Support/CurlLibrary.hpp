#pragma once

// libcurl, opened at its first use rather than linked: with the TLS, LDAP, SSH and IDN libraries it
// brings, it is some twenty libraries that every start would otherwise map and relocate before main,
// for a window that needs none of them to show.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// The functions of libcurl the program calls, each as libcurl declares it (the option and info
// setters take their one value variadically, as the library's own do).
struct CurlLibrary {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_cleanup) multiCleanup;
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_perform) multiPerform;
    decltype(&::curl_multi_poll) multiPoll;
    decltype(&::curl_multi_wakeup) multiWakeup;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_free) free;
};

// Opens the shared library `soname` and finds every function in it. Throws HttpError{network}
// naming the library when it cannot be opened or lacks one of them. Each call opens it anew
// (the loader counts the openings); the program keeps one, in libcurl().
CurlLibrary openCurlLibrary(const std::string& soname);

// The system's libcurl, opened at the first call from any thread and kept for the program's life.
// Throws as openCurlLibrary does; a later call tries again.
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
