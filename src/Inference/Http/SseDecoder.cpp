/*
 * Splits a stream line into field name and value, and tells, as an event's data grows, when it is
 * already whole and can be handed over without waiting for a blank line. The scan's state lives in
 * shape_ from one data line to the next and is reset when the event is dispatched.
 */
#include "Inference/Http/SseDecoder.hpp"

#include "Support/Json.hpp"

namespace kestrune {

SseDecoder::Field SseDecoder::field(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {line, {}};
    std::string_view value = line.substr(colon + 1);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && isBlank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isBlank(value.back())) {
        value.remove_suffix(1);
    }
    return {line.substr(0, colon), value};
}

bool SseDecoder::becameWhole(std::size_t from) {
    Shape& shape = shape_;
    if (shape.settled)
        return false;
    for (std::size_t at = from; at < data_.size(); ++at) {
        const char c = data_[at];
        if (!shape.opened) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            if (c != '{' && c != '[') {
                // A scalar cannot go on over a further line: judged once, on its first.
                shape.settled = true;
                return Json::accept(data_);
            }
            shape.opened = true;
        }
        // Brackets inside a string do not count: in {"a":"}"} only the last brace brings the depth
        // to 0.
        if (shape.inString) {
            if (shape.escaped)
                shape.escaped = false;
            else if (c == '\\')
                shape.escaped = true;
            else if (c == '"')
                shape.inString = false;
        } else if (c == '"') {
            shape.inString = true;
        } else if (c == '{' || c == '[') {
            ++shape.depth;
        } else if ((c == '}' || c == ']') && --shape.depth == 0) {
            // The outermost bracket closed: whatever follows cannot make the text whole.
            shape.settled = true;
            // "[DONE]" has balanced brackets but is no JSON, so it is compared as text.
            return data_ == "[DONE]" || Json::accept(data_);
        }
    }
    return false;
}

} // namespace kestrune
