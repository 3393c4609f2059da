#include "Support/CurlLibrary.hpp"

#include "Support/Http.hpp"

#include <dlfcn.h>

namespace kestrune {

namespace {

[[noreturn]] void cannotOpen(const std::string& soname, const char* why) {
    throw HttpError(HttpError::Kind::network, "The HTTP library " + soname + " cannot be loaded: " +
                                                  (why ? why : "no reason given") + ".");
}

template <typename Function>
void find(void* library, const std::string& soname, const char* name, Function& function) {
    void* address = dlsym(library, name);
    if (!address) {
        cannotOpen(soname, dlerror());
    }
    function = reinterpret_cast<Function>(address);
}

} // namespace

CurlLibrary openCurlLibrary(const std::string& soname) {
    // Local: the library's symbols stay out of the program's, so nothing else binds to them.
    void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        cannotOpen(soname, dlerror());
    }
    CurlLibrary curl{};
    try {
        find(library, soname, "curl_global_init", curl.globalInit);
        find(library, soname, "curl_easy_init", curl.easyInit);
        find(library, soname, "curl_easy_cleanup", curl.easyCleanup);
        find(library, soname, "curl_easy_setopt", curl.easySetopt);
        find(library, soname, "curl_easy_getinfo", curl.easyGetinfo);
        find(library, soname, "curl_easy_strerror", curl.easyStrerror);
        find(library, soname, "curl_multi_init", curl.multiInit);
        find(library, soname, "curl_multi_cleanup", curl.multiCleanup);
        find(library, soname, "curl_multi_add_handle", curl.multiAddHandle);
        find(library, soname, "curl_multi_remove_handle", curl.multiRemoveHandle);
        find(library, soname, "curl_multi_perform", curl.multiPerform);
        find(library, soname, "curl_multi_poll", curl.multiPoll);
        find(library, soname, "curl_multi_wakeup", curl.multiWakeup);
        find(library, soname, "curl_multi_info_read", curl.multiInfoRead);
        find(library, soname, "curl_slist_append", curl.slistAppend);
        find(library, soname, "curl_slist_free_all", curl.slistFreeAll);
        find(library, soname, "curl_url", curl.url);
        find(library, soname, "curl_url_cleanup", curl.urlCleanup);
        find(library, soname, "curl_url_set", curl.urlSet);
        find(library, soname, "curl_url_get", curl.urlGet);
        find(library, soname, "curl_free", curl.free);
    } catch (...) {
        dlclose(library);
        throw;
    }
    return curl;
}

const CurlLibrary& libcurl() {
    // A static whose initialiser throws is initialised again at the next call.
    static const CurlLibrary library = openCurlLibrary("libcurl.so.4");
    return library;
}

void CurlUrlFree::operator()(CURLU* url) const {
    libcurl().urlCleanup(url);
}

CurlUrl readCurlUrl(const std::string& text, unsigned flags) {
    CurlUrl url(libcurl().url());
    if (!url || libcurl().urlSet(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which, unsigned flags) {
    char* value = nullptr;
    if (libcurl().urlGet(url, which, &value, flags) != CURLUE_OK || !value) {
        return std::nullopt;
    }
    std::string part(value);
    libcurl().free(value);
    return part;
}

} // namespace kestrune
