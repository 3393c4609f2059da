#include "Inference/Http/SseDecoder.hpp"

#include "Support/Json.hpp"

namespace kestrune {

std::string_view SseDecoder::dataValue(std::string_view line) {
    auto value = line.substr(line.size() > 4 ? 5 : 4);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && isBlank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isBlank(value.back())) {
        value.remove_suffix(1);
    }
    return value;
}

bool SseDecoder::isWholeValue(std::string_view data) {
    return data == "[DONE]" || Json::accept(data);
}

} // namespace kestrune
