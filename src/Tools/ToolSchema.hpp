#pragma once

#include "Model/Records/AnyCodable.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One flat parameter of a tool: its JSON type ("string", "integer", "boolean") and description.
struct ToolParameter {
    std::string name;
    std::string type;
    std::optional<std::string> description{};
};

// {"type": "object", "properties": {...}, "required": [...]}; without `required`, no such key.
AnyCodable::Object objectSchema(const std::vector<ToolParameter>& parameters,
                                std::optional<std::vector<std::string>> required);

} // namespace kestrune
