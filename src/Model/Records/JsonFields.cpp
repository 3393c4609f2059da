/*
 * Reads typed members out of JSON objects and turns each mismatch into a DecodeError. The required
 * string, boolean and integer readers call the optional reader of the same type, so a wrong type
 * is reported before an empty result becomes a missing-key error. Both date readers end in
 * dateFromJson, whose messages carry no key name.
 */
#include "Model/Records/JsonFields.hpp"

#include "Model/Records/DecodeError.hpp"

#include <cmath>
#include <limits>

namespace kestrune {

namespace {

[[noreturn]] void missingKey(std::string_view key) {
    throw DecodeError("Missing key \"" + std::string(key) + "\"");
}

[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw DecodeError("Expected " + std::string(expected) + " for key \"" + std::string(key) + "\"");
}

Date dateFromJson(const Json& value) {
    if (!value.is_string())
        throw DecodeError("Expected a date string");
    // The type check has to come first: get_ref throws the JSON library's own exception on a
    // non-string, which callers catching DecodeError would not catch.
    const auto& text = value.get_ref<const std::string&>();
    if (auto date = parseIsoDate(text))
        return *date;
    throw DecodeError("Bad date " + text);
}

} // namespace

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw DecodeError("Expected an object for " + std::string(what));
}

const Json* presentMember(const Json& object, std::string_view key) {
    return jsonMember(object, key);
}

const Json& requiredMember(const Json& object, std::string_view key) {
    if (const Json* value = presentMember(object, key))
        return *value;
    missingKey(key);
}

std::string requiredString(const Json& object, std::string_view key) {
    if (auto value = optionalString(object, key))
        return *std::move(value);
    missingKey(key);
}

bool requiredBool(const Json& object, std::string_view key) {
    if (auto value = optionalBool(object, key))
        return *value;
    missingKey(key);
}

std::int64_t requiredInt(const Json& object, std::string_view key) {
    if (auto value = optionalInt(object, key))
        return *value;
    missingKey(key);
}

Date requiredDate(const Json& object, std::string_view key) {
    return dateFromJson(requiredMember(object, key));
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return value->get<std::string>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    // is_number_integer is also true for unsigned values, so these are kept out here and
    // range-checked below. Otherwise 9223372036854775808 would turn negative.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
    } else if (value->is_number_float()) {
        // An integral number written with a fraction or exponent (1.0, 1e3) still counts.
        double number = value->get<double>();
        // The upper bound is exclusive because 2^63 does not fit, while -2^63 does. The largest
        // int64 has no exact double, so comparing with it would round up to 2^63 and let that
        // through. 1e3 gives 1000, 1.5 fails the trunc test.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63)
            return static_cast<std::int64_t>(number);
    }
    // Fractions and out-of-range numbers end here too, so they are refused rather than rounded or
    // clamped.
    wrongType(key, "an integer");
}

std::optional<Date> optionalDate(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    return dateFromJson(*value);
}

Json dateToJson(Date date) {
    return formatIsoDate(date);
}

} // namespace kestrune
