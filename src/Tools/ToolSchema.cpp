/*
 * Turns a tool's flat parameter list into a JSON schema object.
 */
#include "Tools/ToolSchema.hpp"

namespace kestrune {

AnyCodable::Object objectSchema(const std::vector<ToolParameter>& parameters,
                                std::optional<std::vector<std::string>> required) {
    AnyCodable::Object properties;
    for (const auto& parameter : parameters) {
        AnyCodable::Object property{{"type", parameter.type}};
        // Without a description the key is left out, not written as empty text.
        if (parameter.description)
            property.emplace("description", *parameter.description);
        properties.emplace(parameter.name, std::move(property));
    }
    AnyCodable::Object schema{{"type", "object"}, {"properties", std::move(properties)}};
    // An empty list still writes the key, with an empty array; only nullopt leaves it out.
    if (required) {
        AnyCodable::Array names(required->begin(), required->end());
        schema.emplace("required", std::move(names));
    }
    return schema;
}

} // namespace kestrune
