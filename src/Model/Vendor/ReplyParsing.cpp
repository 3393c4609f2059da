/*
 * Turns raw reply bodies into JSON values, error words or excerpts, and checks or trims the text
 * of URLs. parseJsonReply is the one way in for JSON: serverErrorMessage reads through it, turns
 * its refusal into nullopt, and passes a list under "detail" on to validationDetails. No function
 * here keeps state between calls.
 */
#include "Model/Vendor/ReplyParsing.hpp"

#include "Support/Text.hpp"

#include <cctype>

namespace kestrune {

Json parseJsonReply(std::string_view body) {
    // Depth is checked on the raw text, so a body nested too deeply is refused before the parser
    // builds a value from it.
    if (nestsTooDeeply(body))
        throw JsonReplyError("The data couldn't be read because it is nested too deeply.");
    // With exceptions switched off, bad syntax comes back as a discarded value. The test below
    // refuses that and a bare scalar such as `42` with the same message.
    Json value = Json::parse(sanitizeUtf8(body), nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        throw JsonReplyError("The data couldn't be read because it isn't valid JSON.");
    return value;
}

namespace {

// FastAPI's refusal of a request it could not validate: {"detail":[{"loc":["body","model"],"msg":"Field
// required","type":"missing"}, …]}, said as "body.model: Field required; …".
std::optional<std::string> validationDetails(const Json& detail) {
    constexpr std::size_t shownDetails = 5;
    std::string words;
    std::size_t count = 0;
    for (const Json& entry : detail) {
        const Json* message = entry.is_object() ? jsonFind(entry, "msg") : nullptr;
        if (!message || !message->is_string() || trimmed(message->get<std::string>()).empty())
            continue;
        // Entries past the limit are still counted but add no words: seven usable messages give
        // five, then "; and 2 more". Entries without a message were skipped above and do not
        // count.
        if (++count > shownDetails)
            continue;
        std::string place;
        if (const Json* location = jsonFind(entry, "loc"); location && location->is_array()) {
            // ["body","items",0] becomes "body.items.0"; a step that is neither a string nor an
            // integer is left out.
            for (const Json& step : *location) {
                if (step.is_string() || step.is_number_integer())
                    place += (place.empty() ? "" : ".") +
                             (step.is_string() ? step.get<std::string>() : step.dump());
            }
        }
        words += (words.empty() ? "" : "; ") + (place.empty() ? "" : place + ": ") +
                 trimmed(message->get<std::string>());
    }
    if (count > shownDetails)
        words += "; and " + std::to_string(count - shownDetails) + " more";
    return words.empty() ? std::nullopt : std::optional(std::move(words));
}

} // namespace

std::optional<std::string> serverErrorMessage(std::string_view body) {
    Json reply;
    try {
        reply = parseJsonReply(body);
    } catch (const JsonReplyError&) {
        return std::nullopt;
    }
    if (!reply.is_object())
        return std::nullopt;
    // `text` points into `reply` and may rest on a value that is not a string. Each later place is
    // tried only while no string has been found, so the order of the lookups is their precedence,
    // and an empty string ends the search too.
    const Json* text = nullptr;
    if (const Json* error = jsonFind(reply, "error"); error && error->is_object())
        text = jsonFind(*error, "message");
    // koboldcpp: {"detail":{"msg":"…","type":"…"}}.
    if (const Json* detail = jsonFind(reply, "detail");
        (!text || !text->is_string()) && detail && detail->is_object()) {
        text = jsonFind(*detail, "msg");
        if (!text || !text->is_string())
            text = jsonFind(*detail, "message");
    }
    for (const char* key : {"error", "message", "detail"}) {
        if (!text || !text->is_string())
            text = jsonFind(reply, key);
    }
    if (!text || !text->is_string()) {
        const Json* detail = jsonFind(reply, "detail");
        return detail && detail->is_array() ? validationDetails(*detail) : std::nullopt;
    }
    std::string message = trimmed(text->get<std::string>());
    return message.empty() ? std::nullopt : std::optional(std::move(message));
}

std::string replyExcerpt(std::string_view body, std::size_t count) {
    if (!isValidUtf8(body))
        return {};
    return graphemePrefix(body, count);
}

bool isWellFormedUrl(std::string_view text) {
    for (unsigned char c : text) {
        // Read as unsigned, so bytes from 0x80 up do not turn negative and fail the comparison.
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 0; i < schemeEnd; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    std::size_t hostEnd = rest.find_first_of("/?#");
    return hostEnd != 0 && !rest.empty();
}

std::string trimmingSlashes(std::string_view text) {
    std::size_t start = text.find_first_not_of('/');
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of('/');
    // "/v1/models//" has start 1 and end 9, so nine characters remain: "v1/models". Slashes inside
    // stay.
    return std::string(text.substr(start, end - start + 1));
}

bool saysUnknownEndpoint(std::string_view words) {
    return lowercased(words).starts_with("unexpected endpoint");
}

bool isWebPage(std::string_view body) {
    // A UTF-8 byte order mark would keep the prefixes below from matching.
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    const std::string start = lowercased(trimmed(body.substr(0, 512)));
    return start.starts_with("<!doctype html") || start.starts_with("<html") || start.starts_with("<head") ||
           start.starts_with("<body");
}

} // namespace kestrune
