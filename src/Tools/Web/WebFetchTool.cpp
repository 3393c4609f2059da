/*
 * Fetches one URL and turns its body into plain text, refusing hops that lead to this machine or
 * to an unasked private network. run parses and vets the URL, then streams it with two hooks:
 * acceptHost judges a hop by its host, acceptConnection by the numeric peer. Hooks and stream
 * callbacks report back through run's locals, captured by reference, since a refused HttpError
 * alone does not tell which rule was broken. The collected bytes are then decoded, stripped of
 * markup and cut to length. privateNetworkHost reads the same argument with the same parser and
 * lookup, so the question asked concerns the host run will judge.
 */
#include "Tools/Web/WebFetchTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"
#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/LookedUpHost.hpp"
#include "Tools/Web/MarkupText.hpp"
#include "Tools/Web/PageDecoder.hpp"
#include "Tools/Web/ParsedURL.hpp"

namespace kestrune {

// Text that does not parse as a numeric address counts as not remote, so a peer that cannot be
// judged is refused. The port plays no part.
bool WebFetchTool::isRemotePeer(std::string_view address, int) {
    const auto parsed = IpAddress::parse(address);
    return parsed && !reachesThisMachine(*parsed);
}

bool WebFetchTool::isRemoteHost(std::string_view host) {
    return !namesThisMachine(lookedUpHost(host));
}

// Arguments that fail to parse give nullopt instead of an exception: run reads them again and
// reports the error there. A host on this machine also gives nullopt, as run refuses it outright
// and there is nothing to ask.
std::optional<std::string> WebFetchTool::privateNetworkHost(std::string_view argumentsJSON) {
    try {
        const auto text = JSONArgs::string(JSONArgs::parseObject(argumentsJSON), "url");
        const auto address = text ? ParsedURL::parse(*text) : std::nullopt;
        const std::string host = address ? lookedUpHost(address->host()) : std::string();
        if (address && isRemoteHost(host) && namesPrivateNetwork(host))
            return host;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

WebFetchTool::WebFetchTool(std::shared_ptr<HttpClient> http, ConnectionPolicy mayConnect)
    : BuiltInTool(makeDefinition()), http_(std::move(http)), mayConnect_(std::move(mayConnect)) {}

ToolDefinition WebFetchTool::makeDefinition() {
    return {std::string(name), "Fetch a URL and return text content as markdown-ish plain text.",
            objectSchema({{"url", "string"}}, std::vector<std::string>{"url"}), ToolKind::webFetch, true};
}

ToolResult WebFetchTool::run(const std::string& argumentsJSON, const ToolContext&,
                             std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const auto text = JSONArgs::string(arguments, "url");
    auto address = text ? ParsedURL::parse(*text) : std::nullopt;
    if (!address)
        throw ToolError::invalidArguments("valid url required");
    // Only the scheme written exactly "http" is upgraded.
    if (text->starts_with("http:"))
        address->setScheme("https");
    // Read after the upgrade above. The scheme comes in lower case, so two plain comparisons are
    // enough.
    const std::string scheme = address->scheme();
    if (scheme != "http" && scheme != "https")
        return ToolResult::fail("Refusing to fetch a " + scheme +
                                " address: only http and https pages are fetched");
    if (!isRemoteHost(address->host()))
        return ToolResult::fail(std::string(localRefusal));

    // A host on a private network was asked about before the call (privateNetworkHost); only that host
    // may lead there. Any other hop to one is refused, naming it, so that a fetch of it is asked first.
    const std::string firstHost = lookedUpHost(address->host());
    // A call naming a public host leaves this false, and both hooks then refuse every private hop.
    const bool askedFirst = namesPrivateNetwork(firstHost);
    std::string hopHost;
    std::string refusedPrivate;
    HttpRequest request;
    request.url = address->text();
    request.followRedirects = true;
    request.acceptHost = [&](std::string_view host) {
        if (!isRemoteHost(host))
            return false;
        // Kept for acceptConnection, which is given only a number and a port but has to name the
        // host in its refusal.
        hopHost = host;
        if (namesPrivateNetwork(lookedUpHost(host)) && !(askedFirst && lookedUpHost(host) == firstHost)) {
            refusedPrivate = host;
            return false;
        }
        return true;
    };
    request.acceptConnection = [&](std::string_view peer, int port) {
        // A refusal here leaves refusedPrivate alone, so it is reported as a local address.
        if (!mayConnect_(peer, port))
            return false;
        const auto parsed = IpAddress::parse(peer);
        if (parsed && isPrivateNetworkAddress(*parsed) && !(askedFirst && hopHost == firstHost)) {
            refusedPrivate = hopHost + " (" + std::string(peer) + ")";
            return false;
        }
        return true;
    };
    int status = 0;
    std::string contentType;
    std::string body;
    bool capped = false;
    try {
        http_->stream(
            request,
            [&](int code, const std::vector<HttpHeader>& headers) {
                status = code;
                contentType = findHttpHeader(headers, "Content-Type").value_or("");
            },
            [&](std::string_view chunk) {
                // body never grows past the cap, so this cannot wrap. With 760 bytes of room, a
                // 1000-byte chunk adds 760, sets capped and stops the transfer; a chunk of exactly
                // 760 fits and leaves capped false.
                const std::size_t room = downloadCap - body.size();
                body.append(chunk.substr(0, room));
                capped = chunk.size() > room;
                return !capped;
            },
            stop);
    } catch (const HttpError& error) {
        // The private case is tested first because both refusals have the same kind. Other errors
        // go on to the caller.
        if (error.kind == HttpError::Kind::refused && !refusedPrivate.empty())
            return ToolResult::fail("Refusing to fetch " + refusedPrivate + std::string(privateRefusal));
        if (error.kind == HttpError::Kind::refused)
            return ToolResult::fail(std::string(localRefusal));
        throw;
    }

    const auto page = decodePage(body, contentType, !capped);
    // The status is reported only here: run does not test it, so a textual 404 page is returned as
    // a success.
    if (!page)
        return ToolResult::fail("Non-text response (" + std::to_string(body.size()) +
                                " bytes) status=" + std::to_string(status));
    // The limit counts graphemes after the markup is gone, and the note is added after the cut so
    // that it is never cut off.
    std::string output = graphemePrefix(stripMarkup(*page), textCharacters);
    if (capped)
        output += "\n[Download stopped at " + std::to_string(downloadCap / (1024 * 1024)) +
                  " MB: only the start of the page was read]";
    return ToolResult::ok(std::move(output));
}

} // namespace kestrune
