/*
 * Turns libcurl result codes and a proxy's refusal into sentences for the user.
 * curlFailureInPlainWords() picks the sentence by code and names the server from the URL or, when
 * connecting failed, the proxy that proxyNamedFor() finds in the environment. The functions keep
 * no state, but reading a URL goes through libcurl itself and throws HttpError when that library
 * cannot be loaded.
 */
#include "Support/CurlFailureWords.hpp"

#include "Support/CurlLibrary.hpp"
#include "Support/HttpProxy.hpp"
#include "Support/ServerUrl.hpp"

namespace kestrune {

namespace {

// "host:port" as the URL names it (the port only when it gives one); the whole URL's shown form when it
// cannot be read.
std::string serverNamedIn(std::string_view url) {
    const std::string text(url);
    const CurlUrl read = readCurlUrl(text);
    // An unreadable URL and one without a host both give an empty string, so one test sends both
    // to the fallback; past it, `read` is not null.
    const std::string host = read ? curlUrlPart(read.get(), CURLUPART_HOST).value_or("") : "";
    if (host.empty()) {
        return shownUrl(text);
    }
    // An address holding user:pw@cache:3128 comes out as cache:3128, without the credentials.
    const std::string port = curlUrlPart(read.get(), CURLUPART_PORT).value_or("");
    return port.empty() ? host : host + ":" + port;
}

} // namespace

std::string proxyNamedFor(std::string_view url) {
    const CurlUrl read = readCurlUrl(std::string(url));
    if (!read) {
        return {};
    }
    // A part the URL lacks is passed to the lookup as an empty string.
    const std::string proxy = proxyFromEnvironment(curlUrlPart(read.get(), CURLUPART_SCHEME).value_or(""),
                                                   curlUrlPart(read.get(), CURLUPART_HOST).value_or(""));
    if (proxy.empty()) {
        return {};
    }
    // A proxy is often given without its scheme, which libcurl takes as http.
    return serverNamedIn(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
}

std::string proxyAsksForCredentialsInPlainWords(std::string_view url) {
    const std::string proxy = proxyNamedFor(url);
    // The refusal can be reported even when no proxy is found for the URL; the sentence then
    // leaves the address out.
    if (proxy.empty()) {
        return "A proxy between this computer and the server asks for a user name and password (HTTP 407).";
    }
    return "The proxy at " + proxy +
           " asks for a user name and password (HTTP 407). Add them to the proxy's address in the "
           "environment (http_proxy, https_proxy): http://user:password@" +
           proxy + ".";
}

std::string curlFailureInPlainWords(int curlCode, std::string_view url) {
    switch (static_cast<CURLcode>(curlCode)) {
    // These codes tell apart how the answer broke off, such as no byte at all or fewer than
    // announced; the user gets one sentence for them.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
        return "The server closed the connection before the answer ended.";
    case CURLE_SEND_ERROR:
        return "The connection to the server broke while the request was being sent.";
    case CURLE_COULDNT_CONNECT:
        // Through a proxy, the connection that failed is the one to the proxy: the server was never asked.
        if (const std::string proxy = proxyNamedFor(url); !proxy.empty()) {
            return "Could not connect to the proxy at " + proxy +
                   " (set in the environment: http_proxy, https_proxy): nothing answers at its address. Is "
                   "it running?";
        }
        return "Could not connect to " + serverNamedIn(url) + ": no server answers there. Is it running?";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "No server named " + serverNamedIn(url) + " could be found. Check the address.";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The proxy server could not be found. Check the proxy settings.";
    case CURLE_OPERATION_TIMEDOUT:
        return "The server at " + serverNamedIn(url) + " stopped answering.";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "The server at " + serverNamedIn(url) + " showed a certificate this computer does not trust.";
    case CURLE_SSL_CONNECT_ERROR:
        return "A secure connection to " + serverNamedIn(url) +
               " could not be made. Does the server speak https? (Use http:// for a plain one.)";
    default:
        return {};
    }
}

} // namespace kestrune
