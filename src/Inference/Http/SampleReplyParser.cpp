#include "Inference/Http/SampleReplyParser.hpp"

#include "Inference/Http/WireNames.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

const std::string* stringMember(const Json& object, std::string_view key) {
    const Json* found = jsonFind(object, key);
    return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool isListOfObjects(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

// A function-call output item's identifier and name, when it is one.
struct FunctionCallItem {
    std::string identifier;
    std::string name;
    const Json* item;
};

std::optional<FunctionCallItem> functionCallItem(const Json& event) {
    auto item = event.find("item");
    if (item == event.end() || !item->is_object()) {
        return std::nullopt;
    }
    auto type = stringMember(*item, "type");
    auto name = stringMember(*item, "name");
    if (type == nullptr || *type != "function_call" || name == nullptr) {
        return std::nullopt;
    }
    auto identifier = stringMember(*item, "call_id");
    if (identifier == nullptr) {
        identifier = stringMember(*item, "id");
    }
    if (identifier == nullptr) {
        return std::nullopt;
    }
    return FunctionCallItem{*identifier, *name, &*item};
}

// The text of an error object: its message, when it has one that says something; else what the error
// holds besides, so no error is shown without words.
std::string errorMessage(const Json& error) {
    if (error.is_string() && !trimmed(error.get_ref<const std::string&>()).empty()) {
        return error.get<std::string>();
    }
    Json held = error;
    if (error.is_object()) {
        if (auto text = stringMember(error, "message"); text && !trimmed(*text).empty()) {
            return *text;
        }
        for (std::string_view marker : {"message", "type", "object"}) {
            if (const std::string* value = stringMember(error, marker);
                value && (trimmed(*value).empty() || *value == "error")) {
                held.erase(std::string(marker));
            }
        }
    }
    const bool saysNothing = held.is_null() || (held.is_object() && held.empty()) ||
                             (held.is_string() && trimmed(held.get<std::string>()).empty());
    const std::string excerpt =
        saysNothing ? std::string()
                    : replyExcerpt(held.dump(-1, ' ', false, Json::error_handler_t::replace), 300);
    return excerpt.empty() ? "The model server reported an error and did not say what it was."
                           : "The model server reported an error without a message: " + excerpt;
}

// A chat chunk's error: an object, or the server's words as a bare text.
std::string chatErrorMessage(const Json& error) {
    if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
        return error.get<std::string>();
    }
    return errorMessage(error);
}

// The words of an error the stream reported outside its data: an error object or text, as JSON or bare.
std::string streamErrorMessage(std::string_view reported) {
    if (auto words = serverErrorMessage(reported)) {
        return *words;
    }
    const std::string text = trimmed(reported);
    if (auto value = parseJson(text);
        value && value->is_string() && !trimmed(value->get<std::string>()).empty()) {
        return trimmed(value->get<std::string>());
    }
    const std::string excerpt = replyExcerpt(text, 300);
    return excerpt.empty() ? "The model server reported an error and did not say what it was."
                           : "The model server reported an error: " + excerpt;
}

// The first choice, which is the answer: the one with index 0, or one without an index (servers that
// give only one often leave it out). None when the chunk carries only other choices.
const Json* firstChoice(const Json& choices) {
    for (const Json& choice : choices) {
        const Json* index = jsonFind(choice, "index");
        if (index == nullptr || index->is_null() ||
            (index->is_number_integer() && index->get<long long>() == 0))
            return &choice;
    }
    return nullptr;
}

// A whole reply's tool calls carry no index: their place in the list is theirs.
Json indexedCall(const Json& call, std::size_t position) {
    if (call.contains("index")) {
        return call;
    }
    Json indexed = call;
    indexed["index"] = position;
    return indexed;
}

} // namespace

SampleReplyParser::SampleReplyParser(Emit emit) : emit_(std::move(emit)) {}

bool SampleReplyParser::handleEvent(const SseEvent& event) {
    if (event.error || event.type == "error") {
        fail(streamErrorMessage(event.error.value_or(event.data)));
        return false;
    }
    return handlePayload(event.data);
}

bool SampleReplyParser::handlePayload(std::string_view payload) {
    if (payload == "[DONE]") {
        sawEndMarker_ = true;
        // Some servers end with "[DONE]" alone: whole calls run; a call the stream cut off stays open.
        if (toolCalls_.hasOpenCalls() && toolCalls_.openCallsAreWhole()) {
            toolCalls_.finishAll(emit_);
        }
        emit_(SampleEvent::finished("stop"));
        return false;
    }
    auto object = parseJson(payload);
    if (!object || !object->is_object()) {
        // Skipped, and counted: a reply made only of such chunks must not pass for an empty one.
        if (!trimmed(payload).empty())
            emit_(SampleEvent::unreadableChunk());
        return true;
    }
    handleChatChunk(*object);
    handleResponsesEvent(*object);
    return !failure_;
}

void SampleReplyParser::handleChatChunk(const Json& object) {
    // Compatible servers report a failure that comes once the stream has begun (a refused key, a rate
    // limit), or the whole failure under a success status, as a chunk holding only an error object or
    // an error text (a responses event, which has a type, reads its own error by its own rules). Others
    // send the error as the chunk itself, marked by its "object".
    if (auto kind = stringMember(object, "object"); kind != nullptr && *kind == "error") {
        fail(errorMessage(object));
        return;
    }
    if (auto error = object.find("error");
        error != object.end() &&
        (error->is_object() || (error->is_string() && !stringMember(object, "type")))) {
        fail(chatErrorMessage(*error));
        return;
    }
    auto choices = object.find("choices");
    if (choices == object.end() || !isListOfObjects(*choices) || choices->empty()) {
        return;
    }
    const Json* first = firstChoice(*choices);
    if (first == nullptr) {
        return;
    }
    const Json& choice = *first;
    // A server that answers a stream request with one whole reply sends its "message" in place of deltas.
    auto delta = choice.find("delta");
    const bool wholeMessage = delta == choice.end();
    if (wholeMessage) {
        delta = choice.find("message");
    }
    if (delta != choice.end() && delta->is_object()) {
        if (auto content = stringMember(*delta, "content"); content != nullptr && !content->empty()) {
            emit_(SampleEvent::textDelta(*content));
        }
        if (auto refusal = stringMember(*delta, "refusal"); refusal != nullptr && !refusal->empty()) {
            emit_(SampleEvent::refusalDelta(*refusal));
        }
        std::string_view reasoningField = wire::reasoningContentMember;
        auto reasoning = stringMember(*delta, reasoningField);
        if (reasoning == nullptr) {
            reasoningField = wire::alternativeReasoningMember;
            reasoning = stringMember(*delta, reasoningField);
        }
        if (reasoning != nullptr && !reasoning->empty()) {
            emit_(SampleEvent::thinkingDelta(*reasoning, std::string(reasoningField)));
        }
        if (auto calls = delta->find("tool_calls"); calls != delta->end() && isListOfObjects(*calls)) {
            std::size_t position = 0;
            for (const auto& fragment : *calls) {
                toolCalls_.addFragment(wholeMessage ? indexedCall(fragment, position) : fragment, emit_);
                ++position;
            }
        }
    }
    if (auto reason = stringMember(choice, "finish_reason")) {
        sawEndMarker_ = true;
        toolCalls_.finishAll(emit_);
        emit_(SampleEvent::finished(*reason));
    }
}

std::optional<std::string> SampleReplyParser::callIdentifier(const Json& event) const {
    if (auto itemId = stringMember(event, wire::itemIdMember)) {
        auto started = itemCalls_.find(*itemId);
        return started != itemCalls_.end() ? started->second : *itemId;
    }
    if (auto callId = stringMember(event, "call_id")) {
        return *callId;
    }
    return std::nullopt;
}

void SampleReplyParser::handleResponsesEvent(const Json& object) {
    auto type = stringMember(object, "type");
    if (type == nullptr) {
        return;
    }
    const auto delta = stringMember(object, "delta");
    if (*type == "response.output_text.delta") {
        if (delta != nullptr) {
            emit_(SampleEvent::textDelta(*delta));
        }
    } else if (*type == "response.refusal.delta") {
        if (delta != nullptr && !delta->empty()) {
            emit_(SampleEvent::refusalDelta(*delta));
        }
    } else if (*type == "response.reasoning_summary_text.delta" || *type == "response.reasoning.delta") {
        if (delta != nullptr) {
            emit_(SampleEvent::thinkingDelta(*delta));
        }
    } else if (*type == "response.function_call_arguments.delta") {
        auto identifier = callIdentifier(object);
        if (delta != nullptr && identifier) {
            emit_(SampleEvent::toolCallArgsDelta(*identifier, *delta));
        }
    } else if (*type == "response.output_item.added") {
        if (auto call = functionCallItem(object)) {
            if (auto itemId = stringMember(*call->item, "id")) {
                itemCalls_[*itemId] = call->identifier;
            }
            emit_(SampleEvent::toolCallStart(call->identifier, call->name));
        }
    } else if (*type == "response.output_item.done") {
        if (auto call = functionCallItem(object)) {
            auto arguments = stringMember(*call->item, "arguments");
            emit_(SampleEvent::toolCallFinish(ToolCallSpec{
                call->identifier, call->name, arguments != nullptr ? *arguments : std::string()}));
        }
    } else if (*type == "response.completed") {
        sawEndMarker_ = true;
        emit_(SampleEvent::finished("stop"));
    } else if (*type == "error") {
        // Some servers put the message beside the type rather than in an error object.
        auto error = object.find("error");
        fail(errorMessage(error != object.end() ? *error : object));
    }
}

void SampleReplyParser::fail(const std::string& message) {
    // The server ended the reply itself: nothing was cut off.
    sawEndMarker_ = true;
    if (!failure_) {
        failure_ = SamplerError::replyError(message);
    }
}

std::optional<std::string> SampleReplyParser::incompleteReason() const {
    if (toolCalls_.hasOpenCalls()) {
        return std::string(openToolCallMessage);
    }
    if (!sawEndMarker_) {
        return std::string(truncatedReplyMessage);
    }
    return std::nullopt;
}

} // namespace kestrune
