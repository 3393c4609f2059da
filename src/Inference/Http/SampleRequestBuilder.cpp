/*
 * Turns one sampling request into what goes over the wire: an endpoint URL, a compact JSON body
 * and a streamed POST with its headers. The request's backend picks between two forms, chat
 * completions and responses, for both the path added to the base and the shape of the body. The
 * steps are separate: the caller gets the URL and the body first and hands both to httpRequest, so
 * one body can go to several bases or be sent again. No state of its own is kept here between
 * calls.
 */
#include "Inference/Http/SampleRequestBuilder.hpp"

#include "Inference/Http/ChatTurnOrder.hpp"
#include "Inference/Http/WireNames.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/CurlLibrary.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

namespace kestrune::SampleRequestBuilder {

namespace {

// Without a parsed URL the scheme has no value, and an optional without a value equals neither
// name, so such text is refused in the same way as a scheme like ftp.
bool isHttpUrl(const std::string& text) {
    const CurlUrl url = readCurlUrl(text);
    const std::optional<std::string> scheme = url ? curlUrlPart(url.get(), CURLUPART_SCHEME) : std::nullopt;
    return scheme == "http" || scheme == "https";
}

// A message's parts as content items: every image, and every non-empty text. A message whose parts
// carry no text leads with its content, so that text is not lost. Empty when no part yields an item.
template <typename TextItem, typename ImageItem>
Json partItems(const ConversationMessage& message, TextItem textItem, ImageItem imageItem) {
    Json list = Json::array();
    bool hasText = false;
    for (const auto& part : message.parts) {
        if (part.isImageURL()) {
            list.push_back(imageItem(part.value));
        } else if (!part.value.empty()) {
            list.push_back(textItem(part.value));
            hasText = true;
        }
    }
    // Reached with images only, as a text part would have set hasText: one image and the content
    // "Look" give two items, the text first. An empty list is left alone so that each caller can
    // apply its own fallback.
    if (!list.empty() && !hasText && !message.content.empty()) {
        list.insert(list.begin(), textItem(message.content));
    }
    return list;
}

// A tool without parameters still gets a schema, an object with no properties, so the parameters
// member is present in both wire forms.
Json toolSchema(const ToolDefinition& tool) {
    if (tool.parametersJSONSchema.empty()) {
        return Json{{"type", "object"}, {"properties", Json::object()}};
    }
    return AnyCodable(tool.parametersJSONSchema).foundationValue();
}

Json chatToolJson(const ToolDefinition& tool) {
    Json function{{"name", tool.name}, {"description", tool.description}};
    function[std::string(wire::parametersMember)] = toolSchema(tool);
    return {{"type", "function"}, {"function", std::move(function)}};
}

Json responsesToolJson(const ToolDefinition& tool) {
    Json json{{"type", "function"}, {"name", tool.name}, {"description", tool.description}};
    json[std::string(wire::parametersMember)] = toolSchema(tool);
    return json;
}

} // namespace

std::optional<std::string> url(const SampleRequest& request) {
    return url(request.baseURL, request.backend);
}

std::optional<std::string> url(std::string_view baseURL, ApiBackend backend) {
    auto path = backend == ApiBackend::chatCompletions ? wire::chatCompletionsPath : wire::responsesPath;
    std::string text = urlWithPath(trimmed(baseURL), path);
    // The test runs on the joined text, so a returned value has passed the http or https check
    // with its path in place. SamplerClient::run relies on this to reject a bad base before send
    // dereferences the result.
    if (!isHttpUrl(text)) {
        return std::nullopt;
    }
    return text;
}

Json messageContent(const ConversationMessage& message) {
    // Many servers of this form take only a string; a list is sent only when it carries an image.
    bool hasImage = std::any_of(message.parts.begin(), message.parts.end(),
                                [](const MessageContentPart& part) { return part.isImageURL(); });
    // Empty parts are dropped before joining, so "a", "" and "b" become "a" and "b" with a single
    // blank line between them. The message's content counts only when no part has text.
    if (!hasImage) {
        std::vector<std::string> texts;
        for (const auto& part : message.parts) {
            if (!part.value.empty()) {
                texts.push_back(part.value);
            }
        }
        return texts.empty() ? Json(message.content) : Json(joined(texts, "\n\n"));
    }
    auto textItem = [](const std::string& text) { return Json{{"type", "text"}, {"text", text}}; };
    auto imageItem = [](const std::string& url) {
        return Json{{"type", "image_url"}, {"image_url", {{"url", url}}}};
    };
    Json list = partItems(message, textItem, imageItem);
    return list.empty() ? Json(message.content) : list;
}

Json chatCompletionsBody(const SampleRequest& request) {
    Json messages = Json::array();
    // This form sends the messages in the order inTurnOrder gives; the responses form walks
    // request.messages as they are.
    for (const auto& message : inTurnOrder(request.messages)) {
        Json item{{"role", rawValue(message.role)}, {"content", messageContent(message)}};
        if (message.role == MessageRole::assistant && !message.toolCalls.empty()) {
            Json calls = Json::array();
            for (const auto& call : message.toolCalls) {
                // The id is what a later tool message repeats in tool_call_id, which is how the
                // server matches a result to its call. The arguments pass through unparsed.
                calls.push_back({{"id", call.id},
                                 {"type", "function"},
                                 {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}});
            }
            item["tool_calls"] = std::move(calls);
            // A server that gave its reasoning in this member (DeepSeek's thinking mode) refuses the calls
            // without it; one that gave it elsewhere or not at all is never sent a member it did not use.
            if (message.thinking && message.thinkingField == wire::reasoningContentMember) {
                item[std::string(wire::reasoningContentMember)] = message.thinking->str();
            }
        }
        if (message.role == MessageRole::tool && message.toolCallId) {
            item["tool_call_id"] = *message.toolCallId;
        }
        messages.push_back(std::move(item));
    }
    Json body{{"model", request.model},
              {"messages", std::move(messages)},
              {"stream", true},
              {"temperature", request.temperature},
              {"top_p", request.topP}};
    // Zero or a negative value leaves the member out, so the length is left to the server.
    if (request.maxTokens > 0) {
        body[std::string(wire::maxTokensMember)] = request.maxTokens;
    }
    if (request.reasoningEffort) {
        body["reasoning_effort"] = rawValue(*request.reasoningEffort);
    }
    // A tool_choice has no meaning without a tool list, so both members are added together or not
    // at all.
    if (!request.tools.empty()) {
        Json tools = Json::array();
        for (const auto& tool : request.tools) {
            tools.push_back(chatToolJson(tool));
        }
        body["tools"] = std::move(tools);
        body["tool_choice"] = "auto";
    }
    return body;
}

Json responsesUserContent(const ConversationMessage& message) {
    auto textItem = [](const std::string& text) { return Json{{"type", "input_text"}, {"text", text}}; };
    auto imageItem = [](const std::string& url) { return Json{{"type", "input_image"}, {"image_url", url}}; };
    Json list = partItems(message, textItem, imageItem);
    // Plain text stays a list here, unlike in messageContent. When no part gives an item, the
    // content goes out as a single text item even if it is empty, so a user message has at least
    // one entry.
    return list.empty() ? Json::array({textItem(message.content)}) : list;
}

namespace {

// This form is a flat list of items rather than messages with members: an assistant message with
// text and two calls becomes three items, the text followed by the calls. Each tool result is an
// item of its own, joined to its call by call_id.
Json responsesBody(const SampleRequest& request) {
    Json input = Json::array();
    for (const auto& message : request.messages) {
        switch (message.role) {
        case MessageRole::system:
            input.push_back({{"role", "system"}, {"content", message.content}});
            break;
        case MessageRole::user:
            input.push_back({{"role", "user"}, {"content", responsesUserContent(message)}});
            break;
        case MessageRole::assistant:
            // A turn that consists only of calls adds no message item, just its function_call
            // items.
            if (!message.content.empty()) {
                input.push_back({{"role", "assistant"},
                                 {"content", Json::array({{{"type", wire::outputTextType},
                                                           {"text", message.content}}})}});
            }
            for (const auto& call : message.toolCalls) {
                input.push_back({{"type", "function_call"},
                                 {"call_id", call.id},
                                 {"name", call.name},
                                 {"arguments", call.argumentsJSON}});
            }
            break;
        case MessageRole::tool:
            input.push_back({{"type", "function_call_output"},
                             {"call_id", message.toolCallId.value_or("")},
                             {"output", message.content}});
            break;
        }
    }
    Json body{{"model", request.model},
              {"input", std::move(input)},
              {"stream", true},
              {"temperature", request.temperature},
              {"top_p", request.topP}};
    // The effort sits inside a reasoning object here, where the chat form has a flat
    // reasoning_effort member.
    if (request.reasoningEffort) {
        body["reasoning"] = {{"effort", rawValue(*request.reasoningEffort)}};
    }
    if (!request.tools.empty()) {
        Json tools = Json::array();
        for (const auto& tool : request.tools) {
            tools.push_back(responsesToolJson(tool));
        }
        body["tools"] = std::move(tools);
    }
    return body;
}

} // namespace

std::string body(const SampleRequest& request) {
    return encodeJsonLine(request.backend == ApiBackend::chatCompletions ? chatCompletionsBody(request)
                                                                         : responsesBody(request));
}

HttpRequest httpRequest(const SampleRequest& request, const std::string& url, const std::string& body,
                        const std::optional<std::string>& token) {
    HttpRequest http;
    http.method = "POST";
    http.url = url;
    http.body = body;
    // A reply streams for as long as the model writes, however long that is: no limit on the whole
    // transfer. Only silence (no data, no keep-alive) ends it with a failure; the user's Stop ends it too.
    http.timeout = std::chrono::milliseconds(0);
    http.connectTimeout = std::chrono::seconds(60);
    http.idleTimeout = std::chrono::seconds(60);
    http.headers = {
        {"Content-Type", "application/json"},
        {"Accept", "text/event-stream"},
    };
    // User information in the URL is the server's own way in (basic authorisation in front of it): the
    // key would replace it.
    if (token && !hasUserInfo(url)) {
        http.headers.push_back({"Authorization", "Bearer " + *token});
    }
    auto identity = clientIdentityHeaders();
    http.headers.insert(http.headers.end(), identity.begin(), identity.end());
    // The request id is made anew on each call, so a resend of the same body can be told from the
    // first attempt, while the conversation and session ids stay the same.
    const std::vector<HttpHeader> conversation{
        {"x-zori-conv-id", request.conversationId}, {"x-zori-req-id", makeUuid()},
        {"x-zori-session-id", request.sessionId},   {"x-zori-agent-id", std::string(agentIdValue)},
        {"x-zori-model-override", request.model},
    };
    http.headers.insert(http.headers.end(), conversation.begin(), conversation.end());
    return http;
}

} // namespace kestrune::SampleRequestBuilder
