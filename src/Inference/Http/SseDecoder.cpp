#include "Inference/Http/SseDecoder.hpp"

namespace kestrune {

std::string_view SseDecoder::dataPayload(std::string_view dataLine) {
    auto payload = dataLine.substr(5);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!payload.empty() && isBlank(payload.front())) {
        payload.remove_prefix(1);
    }
    while (!payload.empty() && isBlank(payload.back())) {
        payload.remove_suffix(1);
    }
    return payload;
}

} // namespace kestrune
