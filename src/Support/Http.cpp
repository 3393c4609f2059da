#include "Support/Http.hpp"

#include "Support/CurlFailureWords.hpp"
#include "Support/CurlLibrary.hpp"
#include "Support/HostLookup.hpp"
#include "Support/HttpProxy.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>
#include <exception>
#include <mutex>

namespace kestrune {

namespace {

std::string_view trimmedHttpSpace(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { libcurl().curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How long the transfer loop waits for socket activity before looking at the stop token again. A stop
// request also wakes the loop at once; this bound only covers a wake-up lost to a race.
constexpr int pollIntervalMs = 50;

// One transfer in flight: what the libcurl callbacks read and write.
struct Transfer {
    CURL* easy = nullptr;
    std::stop_token stop;
    std::function<void(int, const std::vector<HttpHeader>&)> onResponse;
    std::function<bool(std::string_view)> onData;

    std::function<bool(std::string_view, int)> acceptConnection;
    // Set when the request takes its redirects one hop at a time: a hop's redirect is then not delivered.
    bool followsRedirectsItself = false;

    std::vector<HttpHeader> headers;
    bool responseDelivered = false;
    bool consumerStopped = false;
    // The peer acceptConnection turned down, as "address port <port>", unless a later one was accepted.
    std::optional<std::string> refusedPeer;
    std::exception_ptr callbackFailure;
    std::optional<std::string> redirectTarget;
    int redirectStatus = 0;

    void beginHop(CURL* handle) {
        easy = handle;
        headers.clear();
        responseDelivered = false;
        consumerStopped = false;
        refusedPeer.reset();
        redirectTarget.reset();
    }

    // Whether the hop's response is a redirect the transfer follows itself; asked once the headers are in.
    bool leavesForRedirect() const {
        constexpr std::array followed{301, 302, 303, 307, 308};
        return followsRedirectsItself && std::ranges::find(followed, status()) != followed.end() &&
               findHttpHeader(headers, "Location");
    }

    int status() const {
        long code = 0;
        libcurl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }

    void deliverResponseOnce() {
        if (!responseDelivered) {
            responseDelivered = true;
            onResponse(status(), headers);
        }
    }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx or a followed redirect): only the last one counts.
        transfer.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.push_back({std::string(trimmedHttpSpace(line.substr(0, colon))),
                                    std::string(trimmedHttpSpace(line.substr(colon + 1)))});
    }
    return size * count;
}

size_t onBodyData(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto length = size * count;
    // Exceptions must not cross libcurl's C frames: keep them for the caller's thread.
    try {
        if (transfer.leavesForRedirect())
            return length;
        transfer.deliverResponseOnce();
        if (!transfer.onData(std::string_view(data, length))) {
            transfer.consumerStopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        transfer.callbackFailure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Opens the socket for a connection libcurl is about to make, unless the peer is refused.
curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* target) {
    auto& transfer = *static_cast<Transfer*>(context);
    char address[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (target->family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&target->addr);
        inet_ntop(AF_INET, &ipv4->sin_addr, address, sizeof address);
        port = ntohs(ipv4->sin_port);
    } else if (target->family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&target->addr);
        inet_ntop(AF_INET6, &ipv6->sin6_addr, address, sizeof address);
        port = ntohs(ipv6->sin6_port);
    }
    try {
        if (!transfer.acceptConnection(address, port)) {
            transfer.refusedPeer = std::string(address) + " port " + std::to_string(port);
            return CURL_SOCKET_BAD;
        }
        // A later peer carries the request: how it ends is its own, not the earlier refusal.
        transfer.refusedPeer.reset();
    } catch (...) {
        transfer.callbackFailure = std::current_exception();
        return CURL_SOCKET_BAD;
    }
    return ::socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(context);
    return transfer.stop.stop_requested() ? 1 : 0;
}

class CurlHandles {
  public:
    CurlHandles() : easy(libcurl().curl_easy_init()), multi(libcurl().curl_multi_init()) {
        if (!easy || !multi) {
            release();
            throw HttpError(HttpError::Kind::network, "Could not set up an HTTP transfer.");
        }
    }
    ~CurlHandles() { release(); }
    CurlHandles(const CurlHandles&) = delete;
    CurlHandles& operator=(const CurlHandles&) = delete;

    CURL* easy;
    CURLM* multi;
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    curl_slist* connectTo = nullptr;

  private:
    void release() {
        if (multi && easy) {
            libcurl().curl_multi_remove_handle(multi, easy);
        }
        if (multi) {
            libcurl().curl_multi_cleanup(multi);
        }
        if (easy) {
            libcurl().curl_easy_cleanup(easy);
        }
        libcurl().curl_slist_free_all(headers);
        libcurl().curl_slist_free_all(resolve);
        libcurl().curl_slist_free_all(connectTo);
    }
};

// How one hop of a checked request goes out; the default leaves the proxy to libcurl.
struct HopRoute {
    // The hop's own proxy ("" for none); nullopt to leave it to libcurl.
    std::optional<std::string> proxy;
    // Through a proxy: the target's address that was judged, which the proxy is told to reach.
    std::optional<std::string> pinnedAddress;
};

void configure(CurlHandles& handles, const HttpRequest& request, const CurlHttpSettings& settings,
               const HopRoute& route, Transfer& transfer, char* errorBuffer) {
    const auto& proxy = route.proxy;
    CURL* easy = handles.easy;
    libcurl().curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Worker threads must never receive signals from name resolution timeouts.
    libcurl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!settings.caFile.empty()) {
        libcurl().curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    for (const auto& entry : settings.resolve) {
        handles.resolve = libcurl().curl_slist_append(handles.resolve, entry.c_str());
    }
    if (handles.resolve) {
        libcurl().curl_easy_setopt(easy, CURLOPT_RESOLVE, handles.resolve);
    }

    if (request.method == "GET") {
        libcurl().curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        libcurl().curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        // A plain POST (not a custom method) is what a 303 redirect turns into a GET.
        libcurl().curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
        libcurl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(request.body.size()));
        libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }

    bool hasExpect = false;
    for (const auto& header : request.headers) {
        hasExpect = hasExpect || equalsIgnoringAsciiCase(header.name, "Expect");
        // "Name;" is libcurl's way of sending a header with an empty value.
        const auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        handles.headers = libcurl().curl_slist_append(handles.headers, line.c_str());
    }
    if (!hasExpect) {
        // A round trip for "100 Continue" only slows large bodies down.
        handles.headers = libcurl().curl_slist_append(handles.headers, "Expect:");
    }
    libcurl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);

    libcurl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    libcurl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(request.connectTimeout.count()));
    if (request.idleTimeout.count() > 0) {
        libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                                   static_cast<long>(request.idleTimeout.count()));
    }
    if (request.followRedirects && !transfer.followsRedirectsItself) {
        libcurl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_MAXREDIRS, HttpRequest::maxRedirects);
        libcurl().curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    if (proxy) {
        // An empty proxy turns the environment's off; an empty exclusion list keeps libcurl from
        // bypassing the proxy chosen for this hop.
        libcurl().curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
        libcurl().curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
    if (route.pinnedAddress) {
        // A tunnel to the address itself: the proxy gets no name it could resolve otherwise, while the
        // request and TLS still name the host.
        const bool ipv6 = route.pinnedAddress->find(':') != std::string::npos;
        const std::string address = ipv6 ? "[" + *route.pinnedAddress + "]" : *route.pinnedAddress;
        handles.connectTo = libcurl().curl_slist_append(handles.connectTo, ("::" + address + ":").c_str());
        libcurl().curl_easy_setopt(easy, CURLOPT_CONNECT_TO, handles.connectTo);
        libcurl().curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }
    if (request.acceptConnection && (!proxy || proxy->empty())) {
        transfer.acceptConnection = request.acceptConnection;
        libcurl().curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        libcurl().curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
    }
    libcurl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    libcurl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyData);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    libcurl().curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    libcurl().curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    libcurl().curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

HttpError errorFor(CURLcode code, const char* errorBuffer, const HttpRequest& request) {
    const std::string detail = errorBuffer[0] != '\0' ? errorBuffer : libcurl().curl_easy_strerror(code);
    const auto message = request.method + " " + shownUrl(request.url) + " failed: " + detail;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(HttpError::Kind::timeout, message, curlFailureInPlainWords(code, request.url));
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError(HttpError::Kind::cancelled, message);
    default:
        return HttpError(HttpError::Kind::network, message, curlFailureInPlainWords(code, request.url));
    }
}

// Drives the transfer with the multi interface rather than curl_easy_perform: the easy loop may sit up
// to a second in poll while the line is idle, and a stop request must end the transfer well within that.
CURLcode perform(CurlHandles& handles, std::stop_token stop) {
    libcurl().curl_multi_add_handle(handles.multi, handles.easy);
    CURLM* multi = handles.multi;
    std::stop_callback wake(stop, [multi] { libcurl().curl_multi_wakeup(multi); });
    int running = 1;
    while (running > 0) {
        if (const auto code = libcurl().curl_multi_perform(handles.multi, &running); code != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        if (running > 0) {
            libcurl().curl_multi_poll(handles.multi, nullptr, 0, pollIntervalMs, nullptr);
        }
    }
    int queued = 0;
    while (CURLMsg* message = libcurl().curl_multi_info_read(handles.multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handles.easy) {
            return message->data.result;
        }
    }
    return CURLE_FAILED_INIT;
}

// A 407 is a proxy's, never the server's answer: to the tunnel it was asked for, or to the request it
// was to pass on.
bool proxyAskedForCredentials(CURL* easy) {
    long tunnel = 0;
    long status = 0;
    libcurl().curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    libcurl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return tunnel == 407 || status == 407;
}

void throwIfCancelled(const HttpRequest& request, std::stop_token stop) {
    if (stop.stop_requested())
        throw HttpError(HttpError::Kind::cancelled,
                        request.method + " " + shownUrl(request.url) + " was cancelled.");
}

// One exchange with one URL. Returns whether the response is a redirect the transfer follows itself.
bool runHop(const HttpRequest& request, const CurlHttpSettings& settings, const HopRoute& route,
            Transfer& transfer, std::stop_token stop) {
    throwIfCancelled(request, stop);
    CurlHandles handles;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    transfer.beginHop(handles.easy);
    transfer.stop = stop;
    configure(handles, request, settings, route, transfer, errorBuffer);

    const auto code = perform(handles, stop);
    if (transfer.callbackFailure) {
        std::rethrow_exception(transfer.callbackFailure);
    }
    if (proxyAskedForCredentials(handles.easy)) {
        throw HttpError(HttpError::Kind::network,
                        request.method + " " + shownUrl(request.url) + " failed: the proxy answered 407",
                        proxyAsksForCredentialsInPlainWords(request.url));
    }
    // A refused address only fails the request when no other one carried it.
    if (transfer.refusedPeer && code != CURLE_OK) {
        throw HttpError(HttpError::Kind::refused, request.method + " " + shownUrl(request.url) +
                                                      " was refused a connection to " +
                                                      *transfer.refusedPeer);
    }
    if (transfer.consumerStopped) {
        return false;
    }
    if (code != CURLE_OK) {
        throwIfCancelled(request, stop);
        throw errorFor(code, errorBuffer, request);
    }
    if (transfer.leavesForRedirect()) {
        // libcurl makes the Location absolute once the transfer is done.
        char* location = nullptr;
        if (libcurl().curl_easy_getinfo(handles.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location)
            throw HttpError(HttpError::Kind::network, request.method + " " + shownUrl(request.url) +
                                                          " failed: a redirect to no usable address");
        transfer.redirectTarget = location;
        transfer.redirectStatus = transfer.status();
        return true;
    }
    // A response without a body still reports its status and headers.
    transfer.deliverResponseOnce();
    return false;
}

struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;
};

std::optional<UrlParts> partsOf(const std::string& url) {
    const CurlUrl read = readCurlUrl(url, CURLU_NON_SUPPORT_SCHEME);
    if (!read)
        return std::nullopt;
    auto scheme = curlUrlPart(read.get(), CURLUPART_SCHEME);
    auto host = curlUrlPart(read.get(), CURLUPART_HOST);
    auto port = curlUrlPart(read.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return UrlParts{*scheme, *host, std::atoi(port->c_str())};
}

HttpError refusal(const HttpRequest& request, const std::string& what) {
    return HttpError(HttpError::Kind::refused,
                     request.method + " " + shownUrl(request.url) + " was refused: " + what);
}

// Puts a hop's target to the request's checks. Through a proxy its addresses are the ones this machine
// resolves the name to, all of them judged; returns the one the proxy is to reach. A name that does
// not resolve here cannot be judged: it fails as it would without a proxy, never left to the proxy's
// resolver.
std::optional<std::string> checkTarget(const HttpRequest& request, const UrlParts& target, bool viaProxy,
                                       const CurlHttpSettings& settings) {
    if (request.acceptHost && !request.acceptHost(target.host))
        throw refusal(request, "host " + target.host);
    if (!viaProxy || !request.acceptConnection)
        return std::nullopt;
    const auto addresses = lookUpHostAddresses(target.host, target.port, settings.resolve);
    if (addresses.empty())
        throw HttpError(HttpError::Kind::network, request.method + " " + shownUrl(request.url) +
                                                      " failed: " + target.host + " does not resolve");
    for (const auto& address : addresses) {
        if (!request.acceptConnection(address, target.port))
            throw refusal(request,
                          target.host + " resolves to " + address + " port " + std::to_string(target.port));
    }
    return addresses.front();
}

// The request that follows a redirect, as libcurl would send it: 303 (and 301 or 302 after a POST) turns
// into a GET without a body. Credentials and every header that identifies the account stay behind when
// the hop leaves the origin (scheme, host or port).
HttpRequest nextHop(HttpRequest request, int status, const std::string& location) {
    if ((status == 303 && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
        request.method = "GET";
        request.body.clear();
    }
    const auto from = partsOf(request.url);
    const auto to = partsOf(location);
    if (!from || !to || !equalsIgnoringAsciiCase(from->scheme, to->scheme) ||
        !equalsIgnoringAsciiCase(from->host, to->host) || from->port != to->port) {
        std::erase_if(request.headers, [](const HttpHeader& header) {
            return header.identifiesAccount || equalsIgnoringAsciiCase(header.name, "Authorization") ||
                   equalsIgnoringAsciiCase(header.name, "Cookie");
        });
    }
    request.url = location;
    return request;
}

// A checked request takes its redirects one hop at a time, choosing each hop's proxy itself, so that
// what each connection leads to is known when it is judged.
void runCheckedTransfer(HttpRequest request, const CurlHttpSettings& settings, Transfer& transfer,
                        std::stop_token stop) {
    transfer.followsRedirectsItself = request.followRedirects;
    const auto start = std::chrono::steady_clock::now();
    const auto timeout = request.timeout;
    for (long hop = 0;; ++hop) {
        const auto target = partsOf(request.url);
        if (!target)
            throw HttpError(HttpError::Kind::network,
                            request.method + " " + shownUrl(request.url) + " failed: not a URL");
        const std::string proxy = proxyFromEnvironment(target->scheme, target->host);
        const auto judgedAddress = checkTarget(request, *target, !proxy.empty(), settings);
        if (timeout.count() > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            request.timeout = std::max(timeout - spent, std::chrono::milliseconds(1));
        }
        if (!runHop(request, settings, HopRoute{proxy, judgedAddress}, transfer, stop))
            return;
        if (hop == HttpRequest::maxRedirects)
            throw HttpError(HttpError::Kind::network,
                            request.method + " " + shownUrl(request.url) + " failed: more than " +
                                std::to_string(HttpRequest::maxRedirects) + " redirects");
        request = nextHop(std::move(request), transfer.redirectStatus, *transfer.redirectTarget);
    }
}

// A header holding a line break would end the header block early and send the rest as headers or a
// body of its own; libcurl would cut one holding a NUL. Such a request is the caller's error and is
// never sent. Only the header's name is said: its value may be a key.
void refuseBrokenHeaders(const HttpRequest& request) {
    for (const auto& header : request.headers) {
        for (const std::string* part : {&header.name, &header.value}) {
            if (part->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
                throw HttpError(HttpError::Kind::refused,
                                request.method + " " + shownUrl(request.url) + " was not sent: its " +
                                    header.name.substr(0, header.name.find_first_of("\r\n")) +
                                    " header holds a line break or a NUL.");
        }
    }
}

void runTransfer(const HttpRequest& request, const CurlHttpSettings& settings, Transfer& transfer,
                 std::stop_token stop) {
    refuseBrokenHeaders(request);
    initialiseCurlOnce();
    // libcurl would send every other header along a redirect to anywhere: redirects are taken one hop at
    // a time here.
    if (request.acceptConnection || request.followRedirects)
        runCheckedTransfer(request, settings, transfer, stop);
    else
        runHop(request, settings, HopRoute{}, transfer, stop);
}

class CurlHttpClient : public HttpClient {
  public:
    explicit CurlHttpClient(CurlHttpSettings settings) : settings_(std::move(settings)) {}

    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        HttpResponse response;
        bool tooLarge = false;
        Transfer transfer;
        transfer.onResponse = [&](int status, const std::vector<HttpHeader>& headers) {
            response.status = status;
            response.headers = headers;
        };
        transfer.onData = [&](std::string_view chunk) {
            if (request.maxBodyBytes > 0 && response.body.size() + chunk.size() > request.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            response.body.append(chunk);
            return true;
        };
        runTransfer(request, settings_, transfer, stop);
        if (tooLarge) {
            throw HttpError(HttpError::Kind::tooLarge, request.method + " " + shownUrl(request.url) +
                                                           " returned more than " +
                                                           std::to_string(request.maxBodyBytes) + " bytes.");
        }
        return response;
    }

    void stream(const HttpRequest& request,
                std::function<void(int status, const std::vector<HttpHeader>& headers)> onResponse,
                std::function<bool(std::string_view chunk)> onData, std::stop_token stop) override {
        Transfer transfer;
        transfer.onResponse = std::move(onResponse);
        transfer.onData = std::move(onData);
        runTransfer(request, settings_, transfer, stop);
    }

  private:
    const CurlHttpSettings settings_;
};

} // namespace

std::optional<std::string> findHttpHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equalsIgnoringAsciiCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHttpHeader(headers, name);
}

HttpClient::~HttpClient() = default;

void HttpClient::stream(const HttpRequest& request,
                        std::function<void(int status, const std::vector<HttpHeader>& headers)> onResponse,
                        std::function<bool(std::string_view chunk)> onData, std::stop_token stop) {
    const auto response = send(request, stop);
    onResponse(response.status, response.headers);
    if (!response.body.empty()) {
        onData(response.body);
    }
}

std::shared_ptr<HttpClient> makeCurlHttpClient(CurlHttpSettings settings) {
    return std::make_shared<CurlHttpClient>(std::move(settings));
}

} // namespace kestrune
