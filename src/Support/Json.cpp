#include "Support/Json.hpp"

#include "Support/Text.hpp"

#include <cmath>

namespace kestrune {

bool isFiniteJson(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& item : value) {
            if (!isFiniteJson(item))
                return false;
        }
        return true;
    default:
        return true;
    }
}

namespace {

std::string encode(const Json& value, int indent) {
    if (!isFiniteJson(value))
        throw JsonEncodeError("JSON cannot represent NaN or infinity");
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

std::string encodeJsonPretty(const Json& value) { return encode(value, 2); }

std::string encodeJsonLine(const Json& value) { return encode(value, -1); }

std::optional<Json> parseJson(std::string_view text) {
    std::string clean;
    if (!isValidUtf8(text)) {
        clean = sanitizeUtf8(text);
        text = clean;
    }
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::string jsonString(const Json& object, std::string_view key, std::string fallback) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

std::optional<std::string> jsonOptionalString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

bool jsonBool(const Json& object, std::string_view key, bool fallback) {
    const Json* value = member(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<long long> jsonInteger(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value && value->is_number())
        return value->get<double>();
    return std::nullopt;
}

} // namespace kestrune
