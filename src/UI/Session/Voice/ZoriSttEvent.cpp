/*
 * Turns one JSON frame from the service into an event. The checks run from the outside in (UTF-8,
 * JSON, object, string type), so the field readers are only given an object. Missing or mistyped
 * fields get a fallback instead of rejecting the frame.
 */
#include "ZoriSttEvent.hpp"

#include "Support/Json.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

std::string stringField(const Json& object, const char* name, const char* fallback) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// The type is tested before the value is read, so a number is not taken as a truth value:
// "is_final": 1 gives false.
bool boolField(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

std::optional<ZoriSttEvent> decodeSttFrame(std::string_view frame) {
    if (!isValidUtf8(frame)) {
        return std::nullopt;
    }
    const std::optional<Json> parsed = parseJson(frame);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const auto type = parsed->find("type");
    if (type == parsed->end() || !type->is_string()) {
        return std::nullopt;
    }
    const std::string& name = type->get_ref<const std::string&>();
    using Kind = ZoriSttEvent::Kind;
    if (name == "transcript.created") {
        return ZoriSttEvent{Kind::ready, {}, false, false};
    }
    if (name == "transcript.partial") {
        return ZoriSttEvent{Kind::partial, stringField(*parsed, "text", ""), boolField(*parsed, "is_final"),
                            boolField(*parsed, "speech_final")};
    }
    if (name == "transcript.done") {
        return ZoriSttEvent{Kind::done, stringField(*parsed, "text", ""), false, false};
    }
    // An error frame without a usable message still yields an event, with the text "STT error".
    if (name == "error") {
        return ZoriSttEvent{Kind::error, stringField(*parsed, "message", "STT error"), false, false};
    }
    return std::nullopt;
}

} // namespace kestrune
