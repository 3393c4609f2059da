#include "Tools/Web/WebFetchTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"
#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/MarkupText.hpp"
#include "Tools/Web/PageDecoder.hpp"
#include "Tools/Web/ParsedURL.hpp"

namespace kestrune {

bool WebFetchTool::isRemotePeer(std::string_view address, int) {
    const auto parsed = IpAddress::parse(address);
    return parsed && !reachesThisMachine(*parsed);
}

bool WebFetchTool::isRemoteHost(std::string_view host) {
    return !namesThisMachine(host);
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
    const std::string scheme = address->scheme();
    if (scheme != "http" && scheme != "https")
        return ToolResult::fail("Refusing to fetch a " + scheme +
                                " address: only http and https pages are fetched");
    if (!isRemoteHost(address->host()))
        return ToolResult::fail(std::string(localRefusal));

    HttpRequest request;
    request.url = address->text();
    request.followRedirects = true;
    request.acceptConnection = mayConnect_;
    request.acceptHost = isRemoteHost;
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
                const std::size_t room = downloadCap - body.size();
                body.append(chunk.substr(0, room));
                capped = chunk.size() > room;
                return !capped;
            },
            stop);
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Kind::refused)
            return ToolResult::fail(std::string(localRefusal));
        throw;
    }

    const auto page = decodePage(body, contentType, !capped);
    if (!page)
        return ToolResult::fail("Non-text response (" + std::to_string(body.size()) +
                                " bytes) status=" + std::to_string(status));
    std::string output = graphemePrefix(stripMarkup(*page), textCharacters);
    if (capped)
        output += "\n[Download stopped at " + std::to_string(downloadCap / (1024 * 1024)) +
                  " MB: only the start of the page was read]";
    return ToolResult::ok(std::move(output));
}

} // namespace kestrune
