/*
 * Parses a tool's argument text into a JSON object, then reads single values from it by key. Only
 * parseObject throws for input of the wrong shape; a reader given a value of another type answers
 * nullopt.
 */
#include "Tools/JSONArgs.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"

#include <stdexcept>

namespace kestrune::JSONArgs {

Json parseObject(std::string_view argumentsJSON) {
    if (trimmed(argumentsJSON).empty())
        return Json::object();
    Json parsed = Json::parse(argumentsJSON);
    if (parsed.is_object())
        return parsed;
    if (parsed.is_array())
        throw ToolError::invalidArguments("Expected JSON object");
    // Reached by valid JSON with a scalar on top, such as 42 or null.
    throw std::invalid_argument("JSON text did not start with an object or an array");
}

std::optional<std::string> string(const Json& object, std::string_view key) {
    return jsonOptionalString(object, key);
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return jsonInteger(object, key);
    // Numbers written as text are accepted: "12" gives 12, while "12.5" gives nothing.
    if (value->is_string())
        return parseDecimalInteger(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    if (value && value->is_boolean())
        return value->get<bool>();
    return std::nullopt;
}

} // namespace kestrune::JSONArgs
