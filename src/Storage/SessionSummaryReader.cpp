/*
 * Turns the text of a session's summary JSON into a SessionSummary without building a JSON
 * document. The text is parsed as a stream of events into a fixed array with one slot for each
 * known member, and unknown members are passed over. Once the parse has succeeded, the slots are
 * converted to typed fields, with defaults for some absent ones. A syntax error, a root that is no
 * object, a missing id or cwd, or a known member of the wrong type gives nullopt for the whole
 * summary, not a partial one.
 */
#include "Storage/SessionSummaryReader.hpp"

#include "Support/Dates.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestrune {

namespace {

// The summary's members, then the two of its `info` object.
enum Member : std::uint8_t {
    // The order matters: the values before `infoId` index `topLevelNames`, and all those before
    // `memberCount` index the handler's `members`.
    info,
    sessionSummary,
    generatedTitle,
    createdAt,
    updatedAt,
    lastActiveAt,
    numMessages,
    numChatMessages,
    currentModelId,
    agentName,
    sandboxProfile,
    reasoningEffort,
    parentSessionId,
    pinned,
    archived,
    chatFormatVersion,
    infoId,
    infoCwd,
    memberCount,
    // One past the last slot, so it marks a value to ignore and must not be used as an index.
    other = memberCount,
};

// Must stay in the order of `Member`, since `key` casts the position found here straight to a
// Member. A name left out would still compile and leave an empty entry at the end.
constexpr std::array<std::string_view, infoId> topLevelNames{"info",
                                                             "session_summary",
                                                             "generated_title",
                                                             "created_at",
                                                             "updated_at",
                                                             "last_active_at",
                                                             "num_messages",
                                                             "num_chat_messages",
                                                             "current_model_id",
                                                             "agent_name",
                                                             "sandbox_profile",
                                                             "reasoning_effort",
                                                             "parent_session_id",
                                                             "pinned",
                                                             "archived",
                                                             "chat_format_version"};

// A member's last value as the document would hold it (a later duplicate wins); null is absent, as a
// null member is to the document's readers.
struct Value {
    enum class Kind : std::uint8_t {
        absent,
        boolean,
        integer,
        unsignedInteger,
        floating,
        string,
        object,
        other
    };
    Kind kind = Kind::absent;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string string;
};

// Receives the parser's events in document order. A callback that returns false stops the parse,
// which then counts as failed.
class SummaryHandler {
  public:
    std::array<Value, memberCount> members;
    bool rootIsObject = false;

    // Stores an absent value instead of skipping the member, so a null that follows an earlier
    // duplicate erases it.
    bool null() { return take(Value{}); }
    bool boolean(bool value) { return take(Value{.kind = Value::Kind::boolean, .boolean = value}); }
    bool number_integer(std::int64_t value) {
        return take(Value{.kind = Value::Kind::integer, .integer = value});
    }
    // The parser reports integers without a minus sign here, so ordinary counts such as 12 arrive
    // unsigned, and `optionalInt` has to accept both integer kinds.
    bool number_unsigned(std::uint64_t value) {
        return take(Value{.kind = Value::Kind::unsignedInteger, .unsignedInteger = value});
    }
    bool number_float(double value, const std::string&) {
        return take(Value{.kind = Value::Kind::floating, .floating = value});
    }
    bool string(std::string& value) {
        return take(Value{.kind = Value::Kind::string, .string = std::move(value)});
    }
    bool binary(Json::binary_t&) { return take(Value{.kind = Value::Kind::other}); }

    bool start_object(std::size_t) {
        if (depth_ == maxJsonDepth)
            return false;
        if (depth_ == 0) {
            rootIsObject = true;
        } else if (depth_ == 1 && rootMember_ == info) {
            // A later `info` replaces an earlier one whole.
            members[info] = Value{.kind = Value::Kind::object};
            // Without this reset, an earlier `info` with id and cwd followed by one with only an
            // id would be read as a mix of the two. As it is, the cwd is absent and the summary is
            // refused.
            members[infoId] = members[infoCwd] = Value{};
            inInfo_ = true;
        } else {
            // Only the kind is recorded, which makes an object in place of a string or number fail
            // the conversion later.
            take(Value{.kind = Value::Kind::other});
        }
        // Raised only after the value was taken, because a container belongs to the member of the
        // level that encloses it.
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == maxJsonDepth)
            return false;
        take(Value{.kind = Value::Kind::other});
        ++depth_;
        return true;
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(std::string& name) {
        if (depth_ == 1) {
            // An unknown name must clear the previous member, or its value would overwrite that
            // member's slot.
            rootMember_ = other;
            for (std::size_t i = 0; i < topLevelNames.size(); ++i) {
                if (topLevelNames[i] == name)
                    rootMember_ = static_cast<Member>(i);
            }
        } else if (depth_ == 2 && inInfo_) {
            infoMember_ = name == "id" ? infoId : name == "cwd" ? infoCwd : other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    // A value (or the start of one) at the current depth: kept when it is a member of the summary or
    // of its `info` object.
    bool take(Value value) {
        // Values deeper than the two known levels fall to `other`: for `"info": {"id": ["x"]}` the
        // array marks the id as the wrong kind at depth 2, and "x" at depth 3 is ignored.
        const Member member = depth_ == 1 ? rootMember_ : depth_ == 2 && inInfo_ ? infoMember_ : other;
        if (member != other)
            members[member] = std::move(value);
        return true;
    }
    bool end() {
        // Back at depth 1 the `info` object, if one was open, is closed. An object nested inside
        // it ends at depth 2 and leaves the flag set.
        if (--depth_ == 1)
            inInfo_ = false;
        return true;
    }

    // The number of objects and arrays now open: 0 before the root, 1 among the members of the
    // summary.
    std::size_t depth_ = 0;
    Member rootMember_ = other;
    Member infoMember_ = other;
    // Whether the object open at depth 2 is the summary's `info`.
    bool inInfo_ = false;
};

// Thrown by the converters below to give up the whole summary; `readSessionSummary` catches it and
// returns nullopt.
struct Unreadable {};

// Moves the text out of the slot, so each member can be converted only once.
std::optional<std::string> optionalString(Value& value) {
    if (value.kind == Value::Kind::absent)
        return std::nullopt;
    if (value.kind != Value::Kind::string)
        throw Unreadable{};
    return std::move(value.string);
}

std::string requiredString(Value& value) {
    if (auto text = optionalString(value))
        return *std::move(text);
    throw Unreadable{};
}

std::optional<bool> optionalBool(const Value& value) {
    if (value.kind == Value::Kind::absent)
        return std::nullopt;
    if (value.kind != Value::Kind::boolean)
        throw Unreadable{};
    return value.boolean;
}

std::optional<std::int64_t> optionalInt(const Value& value) {
    switch (value.kind) {
    case Value::Kind::absent:
        return std::nullopt;
    case Value::Kind::integer:
        return value.integer;
    case Value::Kind::unsignedInteger:
        if (value.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.unsignedInteger);
        break;
    // The range is checked before the cast, which is undefined outside it. The upper bound is
    // exclusive because 2^63 is a valid double but one more than the largest int64.
    case Value::Kind::floating:
        // An integral number written with a fraction or exponent (1.0, 1e3) still counts.
        if (std::isfinite(value.floating) && std::trunc(value.floating) == value.floating &&
            value.floating >= -0x1p63 && value.floating < 0x1p63)
            return static_cast<std::int64_t>(value.floating);
        break;
    default:
        break;
    }
    throw Unreadable{};
}

std::optional<Date> optionalDate(const Value& value) {
    if (value.kind == Value::Kind::absent)
        return std::nullopt;
    if (value.kind != Value::Kind::string)
        throw Unreadable{};
    if (auto date = parseIsoDate(value.string))
        return date;
    throw Unreadable{};
}

// What SessionSummary::fromJson makes of the same members.
SessionSummary summaryOf(std::array<Value, memberCount>& m,
                         const std::function<std::string()>& defaultModelId) {
    // Also refuses a later `info` that is a scalar, an array or null: such a duplicate replaces
    // this slot but leaves the id and cwd of the earlier object in theirs.
    if (m[info].kind != Value::Kind::object)
        throw Unreadable{};
    SessionSummary summary;
    summary.info.id = requiredString(m[infoId]);
    summary.info.cwd = requiredString(m[infoCwd]);
    summary.sessionSummary = optionalString(m[sessionSummary]);
    summary.generatedTitle = optionalString(m[generatedTitle]);
    const std::optional<Date> created = optionalDate(m[createdAt]);
    // Settled before `updatedAt`, which falls back to it; with neither date present, both are the
    // time of this read.
    summary.createdAt = created ? *created : currentDate();
    summary.updatedAt = optionalDate(m[updatedAt]).value_or(summary.createdAt);
    summary.lastActiveAt = optionalDate(m[lastActiveAt]);
    summary.numMessages = optionalInt(m[numMessages]).value_or(0);
    summary.numChatMessages = optionalInt(m[numChatMessages]).value_or(0);
    auto modelId = optionalString(m[currentModelId]);
    // The callback runs only when the summary names no model.
    summary.currentModelId = modelId ? *std::move(modelId) : defaultModelId();
    summary.agentName = optionalString(m[agentName]);
    summary.sandboxProfile = optionalString(m[sandboxProfile]);
    summary.reasoningEffort = optionalString(m[reasoningEffort]);
    summary.parentSessionId = optionalString(m[parentSessionId]);
    summary.pinned = optionalBool(m[pinned]).value_or(false);
    summary.archived = optionalBool(m[archived]).value_or(false);
    summary.chatFormatVersion = optionalInt(m[chatFormatVersion]).value_or(1);
    return summary;
}

// Starts each attempt with a fresh handler, so nothing gathered before a failure reaches the next
// one.
std::optional<SummaryHandler> parsed(std::string_view text) {
    SummaryHandler handler;
    if (!Json::sax_parse(text.begin(), text.end(), &handler))
        return std::nullopt;
    return handler;
}

} // namespace

std::optional<SessionSummary> readSessionSummary(std::string_view text,
                                                 const std::function<std::string()>& defaultModelId) {
    // The steps of parseJson, each on the same text; the handler refuses nesting deeper than
    // maxJsonDepth as it comes, where parseJson looks for it first.
    std::string clean;
    // `clean` is declared outside this block because `text` may view it until the parsing is done.
    if (!isValidUtf8(text)) {
        clean = sanitizeUtf8(text);
        text = clean;
    }
    std::optional<SummaryHandler> handler = parsed(text);
    if (!handler && text.find("\\u") != std::string_view::npos)
        handler = parsed(replacingLoneSurrogateEscapes(text));
    if (!handler || !handler->rootIsObject)
        return std::nullopt;
    try {
        // Only Unreadable becomes nullopt; an exception from `defaultModelId` passes on to the
        // caller.
        return summaryOf(handler->members, defaultModelId);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

} // namespace kestrune
