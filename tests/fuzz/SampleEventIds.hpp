#pragma once

// Shared by the fuzz targets that compare the events of two readings of one model reply.

#include "Inference/SampleEvent.hpp"

#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrune::testkit {

// Ids the client makes for nameless calls are random; they are numbered by first appearance instead.
inline void numberIds(std::vector<SampleEvent>& events) {
    std::map<std::string, std::string> numbers;
    auto number = [&](std::string& id) {
        id = numbers.try_emplace(id, "#" + std::to_string(numbers.size())).first->second;
    };
    for (auto& event : events) {
        std::visit(
            [&](auto& payload) {
                using Payload = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<Payload, SampleEvent::ToolCallStart> ||
                              std::is_same_v<Payload, SampleEvent::ToolCallArgsDelta>)
                    number(payload.id);
                else if constexpr (std::is_same_v<Payload, SampleEvent::ToolCallFinish>)
                    number(payload.call.id);
            },
            event.payload);
    }
}

} // namespace kestrune::testkit
