#include "Support/CurlFailureWords.hpp"

#include "Support/CurlLibrary.hpp"

namespace kestrune {

namespace {

// "host:port" as the URL names it (the port only when it gives one); the whole URL when it cannot be
// read.
std::string serverNamedIn(std::string_view url) {
    const std::string text(url);
    const CurlUrl read = readCurlUrl(text);
    const std::string host = read ? curlUrlPart(read.get(), CURLUPART_HOST).value_or("") : "";
    if (host.empty()) {
        return text;
    }
    const std::string port = curlUrlPart(read.get(), CURLUPART_PORT).value_or("");
    return port.empty() ? host : host + ":" + port;
}

} // namespace

std::string curlFailureInPlainWords(int curlCode, std::string_view url) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
        return "The server closed the connection before the answer ended.";
    case CURLE_SEND_ERROR:
        return "The connection to the server broke while the request was being sent.";
    case CURLE_COULDNT_CONNECT:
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
