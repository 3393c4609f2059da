#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

struct HttpHeader {
    std::string name;
    std::string value;
    // Whether the header says who the account is (its token, user id, e-mail…): it goes to the origin the
    // request was made for only, never along a redirect that leaves it (Authorization and Cookie never do).
    bool identifiesAccount = false;

    bool operator==(const HttpHeader&) const = default;
};

// The first header named `name` (compared without case), if any.
std::optional<std::string> findHttpHeader(const std::vector<HttpHeader>& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // The whole transfer; zero means none (streams, which rely on their stop token instead).
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds connectTimeout{15000};
    // Gives up with HttpError{timeout} when no byte arrives for this long; zero means no limit.
    std::chrono::seconds idleTimeout{0};
    // Redirects are followed only where a caller asks, to http and https only and at most
    // `maxRedirects` hops; past that the request fails with HttpError{network}. A hop to another scheme,
    // host or port goes without the headers that identify the account.
    bool followRedirects = false;
    static constexpr long maxRedirects = 5;
    // send() gives up with HttpError{tooLarge} once the body grows past this many bytes; zero means no limit.
    std::size_t maxBodyBytes = 0;
    // When set, asked about the peer of every connection before it is opened, redirects included: its
    // numeric address ("93.184.216.34", "::1", "::ffff:127.0.0.1") and port. A refused peer is never
    // connected to; when no other address of the host is accepted, the request fails with
    // HttpError{refused}.
    // Such a request takes its redirects one hop at a time and picks each hop's proxy from the
    // environment itself (proxyFromEnvironment). Through a proxy the proxy is not asked about: the
    // target is, each address the client resolves its name to (with the target's port), and one refused
    // address fails the request; a name that resolves to nothing fails it with HttpError{network}, as
    // without a proxy. The proxy is then asked for a tunnel (CONNECT, plain http too) to the first of
    // those addresses, so it resolves nothing itself.
    std::function<bool(std::string_view address, int port)> acceptConnection;
    // When set with acceptConnection, asked about the host of every URL the request goes to, redirects
    // included, before anything is sent there; a refused host fails the request with HttpError{refused}.
    std::function<bool(std::string_view host)> acceptHost;
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;
    std::string body;

    // Compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpError : std::runtime_error {
    enum class Kind { network, timeout, cancelled, tooLarge, refused };

    HttpError(Kind kind, const std::string& message, std::string plainWords = {})
        : std::runtime_error(message), kind(kind), plainWords(std::move(plainWords)) {}

    Kind kind;
    // The failure said for someone who has not read libcurl (curlFailureInPlainWords); empty when there
    // are no such words.
    std::string plainWords;
};

// HTTP without a cookie jar: every request stands alone.
class HttpClient {
  public:
    virtual ~HttpClient();

    // Throws HttpError. Any status (including 4xx and 5xx) is a response, not an error. A request with a
    // header whose name or value holds CR, LF or NUL is never sent: HttpError{refused}.
    virtual HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) = 0;

    // onResponse(status, headers) once, then onData(chunk) for each piece of the body as it arrives.
    // Returning false from onData ends the transfer quietly. A stop request ends it within ~100 ms and
    // throws HttpError{cancelled}. By default the body comes from send() in one piece, which suits
    // clients that script whole replies.
    virtual void stream(const HttpRequest& request,
                        std::function<void(int status, const std::vector<HttpHeader>& headers)> onResponse,
                        std::function<bool(std::string_view chunk)> onData, std::stop_token stop = {});
};

// How a libcurl client reaches servers; the defaults are the system's.
struct CurlHttpSettings {
    // A PEM file of the certificate authorities to trust instead of the system's.
    std::filesystem::path caFile;
    // Fixed answers for name lookups, each "host:port:address" (libcurl's CURLOPT_RESOLVE form).
    std::vector<std::string> resolve;
};

std::shared_ptr<HttpClient> makeCurlHttpClient(CurlHttpSettings settings = {});

} // namespace kestrune
