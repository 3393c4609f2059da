#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One entry of the model picker.
struct ModelChoice {
    std::string id;
    std::string title;
    std::string subtitle;
    bool isDefault = false;
    std::optional<std::int64_t> contextWindow;
    std::optional<std::string> apiBackend;

    bool operator==(const ModelChoice&) const = default;
};

} // namespace kestrune
