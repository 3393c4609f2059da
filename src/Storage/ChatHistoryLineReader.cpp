#include "Storage/ChatHistoryLineReader.hpp"

#include "Storage/ChatHistory.hpp"

#include "Support/Dates.hpp"
#include "Support/Json.hpp"
#include "Support/JsonLongStrings.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kestrune::ChatHistory {

namespace {

// Strings this long (a long answer, a large file's contents) are read by the long-string scanner: a
// few microseconds a kilobyte against the parser's 25.
constexpr std::size_t longStringBytes = 16 * 1024;

// The members the reader keeps; any other member is parsed and dropped.
enum class Key : std::uint8_t {
    other,
    type,
    content,
    output,
    callId,
    id,
    toolCallId,
    name,
    arguments,
    title,
    syntheticReason,
    synthetic,
    toolCalls,
    text,
    function,
    at,
    kind,
    body,
    thinking,
    thinkingField,
    thinkingAt,
    thinkingMs,
    cards,
    card,
    offset,
    elapsedMs,
    imageUrl,
    url,
    state,
    isError,
};

Key keyOf(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> keys[] = {
        {"type", Key::type},
        {"content", Key::content},
        {"output", Key::output},
        {"call_id", Key::callId},
        {"id", Key::id},
        {"tool_call_id", Key::toolCallId},
        {"name", Key::name},
        {"arguments", Key::arguments},
        {"title", Key::title},
        {"synthetic_reason", Key::syntheticReason},
        {"synthetic", Key::synthetic},
        {"tool_calls", Key::toolCalls},
        {"text", Key::text},
        {"function", Key::function},
        {"at", Key::at},
        {"kind", Key::kind},
        {"body", Key::body},
        {"thinking", Key::thinking},
        {"thinking_field", Key::thinkingField},
        {"thinking_at", Key::thinkingAt},
        {"thinking_ms", Key::thinkingMs},
        {"cards", Key::cards},
        {"card", Key::card},
        {"offset", Key::offset},
        {"elapsed_ms", Key::elapsedMs},
        {"image_url", Key::imageUrl},
        {"url", Key::url},
        {"state", Key::state},
        {"is_error", Key::isError},
    };
    for (const auto& [text, key] : keys) {
        if (text == name)
            return key;
    }
    return Key::other;
}

// What an open array or object is to the line.
enum class Frame : std::uint8_t {
    line,
    contentParts,
    part,
    imageURL,
    toolCalls,
    call,
    function,
    cardIds,
    ignored
};

enum class Value : std::uint8_t { string, trueValue, otherScalar, object, array };

enum class Content : std::uint8_t { absent, string, parts, other };

struct Call {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool hasFunction = false;
    std::optional<std::string> functionName;
    std::optional<std::string> functionArguments;
};

// The line's members as the parser hands them over, each overwritten when the member comes again.
struct LineFields {
    std::optional<std::string> type, content, output, callId, id, toolCallId, name, arguments, at, kind, body,
        title, text, thinking, thinkingField, thinkingAt, card, state;
    std::optional<std::int64_t> thinkingMs, elapsedMs, offset;
    // "cards": the string members, in order.
    std::vector<std::string> cardIds;
    Content contentKind = Content::absent;
    bool allPartsObjects = true;
    bool anyPartText = false;
    std::string partsText;
    std::optional<std::string> partText;
    std::optional<std::string> partImage;
    // Every part with a text or an image, in order; kept for a line holding a picture.
    std::vector<MessageContentPart> parts;
    std::size_t images = 0;
    bool hasTitle = false;
    bool hasSyntheticReason = false;
    bool syntheticTrue = false;
    // A result line's "is_error": true, the call failed.
    bool isErrorTrue = false;
    bool hasToolCalls = false;
    bool allCallsObjects = true;
    std::vector<Call> calls;
};

class LineHandler {
  public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    LineHandler() { frames_.reserve(8); }

    bool null() { return scalar(Value::otherScalar, nullptr); }
    bool boolean(bool value) { return scalar(value ? Value::trueValue : Value::otherScalar, nullptr); }
    bool number_integer(number_integer_t value) { return scalar(Value::otherScalar, nullptr, value); }
    bool number_unsigned(number_unsigned_t value) {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Value::otherScalar, nullptr);
        return scalar(Value::otherScalar, nullptr, static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) { return scalar(Value::otherScalar, nullptr); }
    bool string(string_t& value) { return scalar(Value::string, &value); }
    bool binary(binary_t&) { return scalar(Value::otherScalar, nullptr); }
    bool start_object(std::size_t) { return open(Value::object); }
    bool start_array(std::size_t) { return open(Value::array); }
    bool key(string_t& key) {
        keys_.back() = frames_.back() == Frame::ignored ? Key::other : keyOf(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool isObject() const { return isObject_; }
    bool nestsTooDeeply() const { return tooDeep_; }
    LineFields& fields() { return fields_; }

  private:
    bool scalar(Value kind, string_t* text, std::optional<std::int64_t> number = std::nullopt) {
        if (frames_.empty())
            return true; // a line that is not an object; isObject_ stays false
        number_ = number;
        take(kind, text);
        return true;
    }

    bool open(Value kind) {
        if (frames_.size() + 1 > maxJsonDepth) {
            tooDeep_ = true;
            return false;
        }
        Frame child = Frame::ignored;
        if (frames_.empty()) {
            isObject_ = kind == Value::object;
            child = isObject_ ? Frame::line : Frame::ignored;
        } else {
            number_.reset();
            child = take(kind, nullptr);
        }
        frames_.push_back(child);
        keys_.push_back(Key::other);
        return true;
    }

    bool close() {
        if (frames_.back() == Frame::part)
            keepPart();
        if (frames_.back() == Frame::part && fields_.partText) {
            // The usual single part keeps its own string: no second copy.
            if (!fields_.anyPartText)
                fields_.partsText = std::move(*fields_.partText);
            else
                (fields_.partsText += '\n') += *fields_.partText;
            fields_.anyPartText = true;
        }
        frames_.pop_back();
        keys_.pop_back();
        return true;
    }

    // The part just closed, in order among the others: its text, then its picture.
    void keepPart() {
        LineFields& f = fields_;
        if (f.partText)
            f.parts.push_back(MessageContentPart::text(*f.partText));
        if (f.partImage) {
            f.parts.push_back(MessageContentPart::imageURL(std::move(*f.partImage)));
            f.partImage.reset();
            ++f.images;
        }
    }

    // Copied rather than moved: the parser reads every string into one buffer, which keeps its grown
    // size only while it keeps its storage (taking it makes the parser grow a fresh one byte by byte).
    // A long answer's megabytes are moved: a copy of them costs more than growing a fresh buffer for
    // the few short strings after them in their line.
    static std::optional<std::string> stringOf(Value kind, string_t* text) {
        static constexpr std::size_t movedFrom = 1024 * 1024;
        if (kind != Value::string)
            return std::nullopt;
        if (text->size() >= movedFrom)
            return std::exchange(*text, std::string());
        return std::string(*text);
    }

    // Records a value where it stands; returns what the value is to the line when it opens a container.
    Frame take(Value kind, string_t* text) {
        const Key key = keys_.back();
        LineFields& f = fields_;
        switch (frames_.back()) {
        case Frame::line:
            return takeLineMember(key, kind, text);
        case Frame::contentParts:
            if (kind == Value::object) {
                f.partText.reset();
                f.partImage.reset();
                return Frame::part;
            }
            f.allPartsObjects = false;
            return Frame::ignored;
        case Frame::part:
            if (key == Key::text)
                f.partText = stringOf(kind, text);
            else if (key == Key::imageUrl && kind == Value::object)
                return Frame::imageURL;
            else if (key == Key::imageUrl)
                f.partImage = stringOf(kind, text);
            return Frame::ignored;
        case Frame::imageURL:
            if (key == Key::url)
                f.partImage = stringOf(kind, text);
            return Frame::ignored;
        case Frame::cardIds:
            if (kind == Value::string)
                f.cardIds.emplace_back(*text);
            return Frame::ignored;
        case Frame::toolCalls:
            if (kind == Value::object) {
                f.calls.emplace_back();
                return Frame::call;
            }
            f.allCallsObjects = false;
            return Frame::ignored;
        case Frame::call: {
            Call& call = f.calls.back();
            if (key == Key::id)
                call.id = stringOf(kind, text);
            else if (key == Key::name)
                call.name = stringOf(kind, text);
            else if (key == Key::function) {
                call.hasFunction = kind == Value::object;
                call.functionName.reset();
                call.functionArguments.reset();
                return call.hasFunction ? Frame::function : Frame::ignored;
            }
            return Frame::ignored;
        }
        case Frame::function:
            if (key == Key::name)
                f.calls.back().functionName = stringOf(kind, text);
            else if (key == Key::arguments)
                f.calls.back().functionArguments = stringOf(kind, text);
            return Frame::ignored;
        case Frame::ignored:
            return Frame::ignored;
        }
        return Frame::ignored;
    }

    Frame takeLineMember(Key key, Value kind, string_t* text) {
        LineFields& f = fields_;
        switch (key) {
        case Key::type:
            f.type = stringOf(kind, text);
            break;
        case Key::content:
            f.content = stringOf(kind, text);
            f.contentKind = kind == Value::string  ? Content::string
                            : kind == Value::array ? Content::parts
                                                   : Content::other;
            f.allPartsObjects = true;
            f.anyPartText = false;
            f.partsText.clear();
            f.parts.clear();
            f.images = 0;
            return kind == Value::array ? Frame::contentParts : Frame::ignored;
        case Key::output:
            f.output = stringOf(kind, text);
            break;
        case Key::callId:
            f.callId = stringOf(kind, text);
            break;
        case Key::id:
            f.id = stringOf(kind, text);
            break;
        case Key::toolCallId:
            f.toolCallId = stringOf(kind, text);
            break;
        case Key::name:
            f.name = stringOf(kind, text);
            break;
        case Key::arguments:
            f.arguments = stringOf(kind, text);
            break;
        case Key::title:
            f.hasTitle = true;
            f.title = stringOf(kind, text);
            break;
        case Key::at:
            f.at = stringOf(kind, text);
            break;
        case Key::kind:
            f.kind = stringOf(kind, text);
            break;
        case Key::body:
            f.body = stringOf(kind, text);
            break;
        case Key::text:
            f.text = stringOf(kind, text);
            break;
        case Key::thinking:
            f.thinking = stringOf(kind, text);
            break;
        case Key::thinkingField:
            f.thinkingField = stringOf(kind, text);
            break;
        case Key::thinkingAt:
            f.thinkingAt = stringOf(kind, text);
            break;
        case Key::card:
            f.card = stringOf(kind, text);
            break;
        case Key::state:
            f.state = stringOf(kind, text);
            break;
        case Key::thinkingMs:
            f.thinkingMs = number_;
            break;
        case Key::elapsedMs:
            f.elapsedMs = number_;
            break;
        case Key::offset:
            f.offset = number_;
            break;
        case Key::cards:
            f.cardIds.clear();
            return kind == Value::array ? Frame::cardIds : Frame::ignored;
        case Key::syntheticReason:
            f.hasSyntheticReason = true;
            break;
        case Key::synthetic:
            f.syntheticTrue = kind == Value::trueValue;
            break;
        case Key::isError:
            f.isErrorTrue = kind == Value::trueValue;
            break;
        case Key::toolCalls:
            f.hasToolCalls = kind == Value::array;
            f.allCallsObjects = true;
            f.calls.clear();
            return f.hasToolCalls ? Frame::toolCalls : Frame::ignored;
        default:
            break;
        }
        return Frame::ignored;
    }

    std::vector<Frame> frames_;
    std::vector<Key> keys_;
    LineFields fields_;
    // The value of the integer being taken.
    std::optional<std::int64_t> number_;
    bool isObject_ = false;
    bool tooDeep_ = false;
};

// "content" as a string, else the texts of its parts when every part is an object, else "output".
std::string messageText(LineFields& f) {
    if (f.contentKind == Content::string)
        return std::move(*f.content);
    if (f.contentKind == Content::parts && f.allPartsObjects)
        return std::move(f.partsText);
    return f.output ? std::move(*f.output) : std::string();
}

// The line's "at", else the time of loading (older lines carry none).
Date lineDate(const LineFields& f, Date loadedAt) {
    if (!f.at)
        return loadedAt;
    return parseIsoDate(*f.at).value_or(loadedAt);
}

ConversationMessage message(MessageRole role, std::string content, Date createdAt, UuidMaker& ids) {
    ConversationMessage result;
    result.id = ids.next();
    result.role = role;
    result.content = std::move(content);
    result.createdAt = createdAt;
    return result;
}

// A card as a reload shows it: a thought is folded, as it was once finished.
ScrollbackEntry keptCard(ScrollbackEntryKind kind, std::string title, std::string body, Date createdAt,
                         std::optional<std::int64_t> elapsedMs, UuidMaker& ids) {
    ScrollbackEntry entry;
    entry.id = ids.next();
    entry.kind = kind;
    entry.title = std::move(title);
    entry.body = std::move(body);
    entry.isCollapsed = kind == ScrollbackEntryKind::thinking;
    entry.createdAt = createdAt;
    if (elapsedMs && *elapsedMs >= 0)
        entry.elapsedMs = elapsedMs;
    return entry;
}

std::optional<ScrollbackEntryKind> cardKind(const LineFields& f) {
    return f.kind ? fromRawValue<ScrollbackEntryKind>(*f.kind) : std::nullopt;
}

// A "card" line: a card the user saw that no message makes; none without a known kind.
std::optional<ScrollbackEntry> cardOf(LineFields& f, Date loadedAt, UuidMaker& ids) {
    const std::optional<ScrollbackEntryKind> kind = cardKind(f);
    if (!kind)
        return std::nullopt;
    return keptCard(*kind, f.title ? std::move(*f.title) : std::string(),
                    f.body ? std::move(*f.body) : std::string(), lineDate(f, loadedAt), f.elapsedMs, ids);
}

// A "streamed" line: a piece of a card's text as it was written while the card streamed; none without
// the card's id or a known kind.
std::optional<StreamedPiece> streamedOf(LineFields& f, Date loadedAt, UuidMaker& ids) {
    const std::optional<ScrollbackEntryKind> kind = cardKind(f);
    if (!kind || !f.card)
        return std::nullopt;
    const std::size_t offset = f.offset && *f.offset > 0 ? static_cast<std::size_t>(*f.offset) : 0;
    return StreamedPiece{std::move(*f.card), offset,
                         keptCard(*kind, f.title ? std::move(*f.title) : std::string(),
                                  f.text ? std::move(*f.text) : std::string(), lineDate(f, loadedAt),
                                  std::nullopt, ids)};
}

// The thought an assistant line carries, as its card showed it when the reply was recorded.
std::optional<ScrollbackEntry> thoughtOf(LineFields& f, Date createdAt, UuidMaker& ids) {
    if (!f.thinking || f.thinking->empty())
        return std::nullopt;
    const std::optional<Date> at = f.thinkingAt ? parseIsoDate(*f.thinkingAt) : std::nullopt;
    return keptCard(ScrollbackEntryKind::thinking, "Thought", std::move(*f.thinking), at.value_or(createdAt),
                    f.thinkingMs, ids);
}

std::vector<ToolCallSpec> assistantToolCalls(LineFields& f, UuidMaker& ids) {
    if (!f.hasToolCalls || !f.allCallsObjects)
        return {};
    std::vector<ToolCallSpec> result;
    result.reserve(f.calls.size());
    for (Call& call : f.calls) {
        ToolCallSpec spec;
        spec.id = call.id ? std::move(*call.id) : ids.next();
        if (call.hasFunction && call.functionName)
            spec.name = std::move(*call.functionName);
        else
            spec.name = call.name ? std::move(*call.name) : "tool";
        spec.argumentsJSON =
            call.hasFunction && call.functionArguments ? std::move(*call.functionArguments) : "";
        result.push_back(std::move(spec));
    }
    return result;
}

std::optional<ConversationMessage> messageOf(LineFields& f, Date loadedAt, UuidMaker& ids) {
    if (!f.type)
        return std::nullopt;
    const std::string& type = *f.type;
    const Date createdAt = lineDate(f, loadedAt);
    if (type == "system") {
        // A titled line records a notice card (a finished subagent): the report itself is in the
        // conversation once, as the user line that follows it.
        if (f.hasTitle)
            return std::nullopt;
        auto result = message(MessageRole::system, messageText(f), createdAt, ids);
        result.isSynthetic = true;
        return result;
    }
    if (type == "user") {
        auto result = message(MessageRole::user, messageText(f), createdAt, ids);
        result.isSynthetic = f.hasSyntheticReason || f.syntheticTrue;
        // Pictures go to the model again as they went before.
        if (f.images > 0 && f.contentKind == Content::parts && f.allPartsObjects)
            result.parts = std::move(f.parts);
        return result;
    }
    if (type == "assistant") {
        auto result = message(MessageRole::assistant, messageText(f), createdAt, ids);
        result.toolCalls = assistantToolCalls(f, ids);
        // A thought whose member is known may be wanted back by the server that gave it.
        if (f.thinkingField && f.thinking && !f.thinking->empty()) {
            result.thinking = *f.thinking;
            result.thinkingField = std::move(f.thinkingField);
        }
        return result;
    }
    if (type == cutReplyType) {
        auto result = message(MessageRole::assistant, messageText(f), createdAt, ids);
        result.isSynthetic = true;
        return result;
    }
    if (type == "function_call" || type == "tool_call") {
        auto result = message(MessageRole::assistant, "", createdAt, ids);
        ToolCallSpec call;
        auto& id = f.callId ? f.callId : f.id;
        call.id = id ? std::move(*id) : ids.next();
        call.name = f.name ? std::move(*f.name) : "tool";
        call.argumentsJSON = f.arguments ? std::move(*f.arguments) : "";
        result.toolCalls.push_back(std::move(call));
        return result;
    }
    if (type == "function_call_output" || type == "tool_result") {
        auto result = message(MessageRole::tool, messageText(f), createdAt, ids);
        result.toolCallId = f.callId ? std::move(f.callId) : std::move(f.toolCallId);
        result.isError = f.isErrorTrue;
        return result;
    }
    return std::nullopt;
}

LineContent contentOf(LineFields& f, Date loadedAt, UuidMaker& ids) {
    LineContent content;
    if (f.type == "card") {
        content.card = cardOf(f, loadedAt, ids);
        content.replacesCard = std::move(f.card);
        return content;
    }
    if (f.type == "streamed") {
        content.streamed = streamedOf(f, loadedAt, ids);
        return content;
    }
    if (f.type == "turn") {
        content.turn = f.state ? fromRawValue<TurnEnd>(*f.state) : std::nullopt;
        content.turnAt = lineDate(f, loadedAt);
        return content;
    }
    content.message = messageOf(f, loadedAt, ids);
    if (content.message && content.message->role == MessageRole::assistant) {
        content.card = thoughtOf(f, content.message->createdAt, ids);
        content.closesCards = std::move(f.cardIds);
    }
    return content;
}

} // namespace

LineContent readLine(std::string_view line, Date loadedAt, UuidMaker& ids) {
    LineHandler handler;
    if (JsonLongStrings::saxParse(line, handler, longStringBytes)) {
        if (!handler.isObject())
            return {};
        return contentOf(handler.fields(), loadedAt, ids);
    }
    // The parser refuses a lone surrogate escape (a cut emoji from another writer): it reads as U+FFFD.
    if (handler.nestsTooDeeply() || line.find("\\u") == std::string_view::npos)
        return {};
    const std::string repaired = replacingLoneSurrogateEscapes(line);
    LineHandler retry;
    if (!JsonLongStrings::saxParse(repaired, retry, longStringBytes) || !retry.isObject())
        return {};
    return contentOf(retry.fields(), loadedAt, ids);
}

} // namespace kestrune::ChatHistory
