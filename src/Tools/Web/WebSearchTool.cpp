/*
 * Puts a query to a chat-completions endpoint and returns the text of the first choice. run takes
 * the base URL, obtains a token for that destination, checks the assembled URL, posts the query
 * after a fixed instruction and hands the reply to answerText. Trouble with sign-in, the URL or
 * the reply becomes a failed result, while a missing query is thrown as a ToolError and exceptions
 * from the send pass through.
 */
#include "Tools/Web/WebSearchTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"
#include "Tools/Web/ParsedURL.hpp"

namespace kestrune {

namespace {

constexpr std::size_t bodyExcerptCharacters = 500;

// "host/v1//" becomes "host/v1", so the path appended later is joined by a single slash. Text of
// slashes alone becomes empty.
std::string trimmedSlashes(std::string_view text) {
    while (text.starts_with('/'))
        text.remove_prefix(1);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return std::string(text);
}

// choices[0].message.content when the body has that shape and it is a string.
std::optional<std::string> answerText(const std::string& body) {
    const auto json = parseJson(body);
    const Json* choices = json ? jsonFind(*json, "choices") : nullptr;
    // Emptiness is tested before front(), which is undefined on an empty array.
    if (!choices || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return std::nullopt;
    const Json* message = jsonFind(choices->front(), "message");
    const Json* content = message && message->is_object() ? jsonFind(*message, "content") : nullptr;
    // A null content gives no answer, but an empty string counts as one.
    if (!content || !content->is_string())
        return std::nullopt;
    return content->get<std::string>();
}

} // namespace

WebSearchTool::WebSearchTool(std::shared_ptr<HttpClient> http,
                             std::shared_ptr<const DestinationCredentials> credentials,
                             std::function<std::string()> baseURL)
    : BuiltInTool(makeDefinition()), http_(std::move(http)), credentials_(std::move(credentials)),
      baseURL_(std::move(baseURL)) {}

ToolDefinition WebSearchTool::makeDefinition() {
    return {
        "web_search", "Search the web for information.",
        objectSchema({{"query", "string"}, {"num_results", "integer"}}, std::vector<std::string>{"query"}),
        ToolKind::webSearch, true};
}

ToolResult WebSearchTool::run(const std::string& argumentsJSON, const ToolContext&,
                              std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const auto query = JSONArgs::string(arguments, "query");
    if (!query)
        throw ToolError::invalidArguments("query required");

    // Read once per call, so the token and the request belong to the same base even if the setting
    // changes meanwhile.
    const std::string base = trimmedSlashes(baseURL_());
    std::string token;
    try {
        token = credentials_->toward(base).bearerToken(false);
    } catch (const SignInWithheld& withheld) {
        // Only a withheld sign-in passes its reason on; other exceptions give the bare message
        // below.
        return ToolResult::fail(std::string("Not authenticated for web_search: ") + withheld.what());
    } catch (const std::exception&) {
        return ToolResult::fail("Not authenticated for web_search");
    }
    HttpRequest request;
    request.method = "POST";
    request.url = base + "/chat/completions";
    // The parse is only a check, and the text sent is the one assembled above. An empty base would
    // leave "/chat/completions", which is not absolute and stops here.
    if (!ParsedURL::parse(request.url))
        return ToolResult::fail("Bad base URL");
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    const Json messages = Json::array(
        {Json{{"role", "system"}, {"content", instruction}}, Json{{"role", "user"}, {"content", *query}}});
    request.body = encodeJsonLine(
        Json{{"model", model}, {"messages", messages}, {"stream", false}, {"temperature", 0.2}});

    const HttpResponse response = http_->send(request, stop);
    // A 2xx reply without usable text falls through to the failure below, so the message can read
    // "failed HTTP 200".
    if (response.status >= 200 && response.status <= 299) {
        if (auto answer = answerText(response.body))
            return ToolResult::ok(std::move(*answer));
    }
    // A body that is not valid UTF-8 is left out of the message, leaving the excerpt empty.
    const std::string excerpt =
        isValidUtf8(response.body) ? graphemePrefix(response.body, bodyExcerptCharacters) : std::string();
    return ToolResult::fail("web_search failed HTTP " + std::to_string(response.status) + ": " + excerpt);
}

} // namespace kestrune
