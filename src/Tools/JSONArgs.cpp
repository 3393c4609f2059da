#include "Tools/JSONArgs.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"

#include <charconv>
#include <stdexcept>

namespace kestrune::JSONArgs {

namespace {

std::optional<std::int64_t> integerFromText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    if (error != std::errc() || magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

} // namespace

Json parseObject(std::string_view argumentsJSON) {
    if (trimmed(argumentsJSON).empty())
        return Json::object();
    Json parsed = Json::parse(argumentsJSON);
    if (parsed.is_object())
        return parsed;
    if (parsed.is_array())
        throw ToolError::invalidArguments("Expected JSON object");
    throw std::invalid_argument("JSON text did not start with an object or an array");
}

std::optional<std::string> string(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return jsonInteger(object, key);
    if (value->is_string())
        return integerFromText(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    if (value && value->is_boolean())
        return value->get<bool>();
    return std::nullopt;
}

} // namespace kestrune::JSONArgs
