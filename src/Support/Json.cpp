/*
 * Wraps the JSON library so that bad input gives an empty result and unwritable numbers give an
 * exception. Reading checks depth first, then repairs invalid UTF-8, parses, and repairs surrogate
 * escapes only if that parse failed. Writing goes through one encoder that checks the numbers
 * before it produces text. The typed reads share one lookup that treats null like an absent key,
 * and then test the stored type before converting.
 */
#include "Support/Json.hpp"

#include "Support/Text.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace kestrune {

// Recurses once per nesting level; for an object the loop visits the member values, not the keys.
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
    // Checked up front because dump would write a non-finite number as null without reporting it.
    if (!isFiniteJson(value))
        throw JsonEncodeError("JSON cannot represent NaN or infinity");
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Gives nothing when fewer than four characters remain or one is not a hex digit. "00e9" builds up
// 0, 0, 14 and then 14 * 16 + 9 = 233.
std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::optional<Json> parsedOrNothing(std::string_view text) {
    // The final false turns exceptions off, so malformed text comes back as a discarded value.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace

// The pointer leads into the object itself, so it lasts only as long as that member does.
const Json* jsonFind(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Json* jsonFind(Json& object, std::string_view key) {
    // Casting const away is allowed here because the caller passed a non-const object.
    return const_cast<Json*>(jsonFind(std::as_const(object), key));
}

const Json* jsonMember(const Json& object, std::string_view key) {
    const Json* value = jsonFind(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::string encodeJsonPretty(const Json& value) {
    return encode(value, 2);
}

std::string encodeJsonLine(const Json& value) {
    return encode(value, -1);
}

bool nestsTooDeeply(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Level 512 is still accepted; the 513th open bracket ends the scan.
            if (++depth > maxJsonDepth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string replacingLoneSurrogateEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            inString = !inString;
        } else if (inString && c == '\\' && i + 1 < text.size()) {
            auto unit = text[i + 1] == 'u' ? hexQuad(text, i + 2) : std::nullopt;
            if (!unit) {
                out.append(text.substr(i, 2));
                i += 2;
                continue;
            }
            if (isHighSurrogate(*unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
                if (auto low = hexQuad(text, i + 8); low && isLowSurrogate(*low)) {
                    out.append(text.substr(i, 12));
                    i += 12;
                    continue;
                }
            }
            bool lone = isHighSurrogate(*unit) || isLowSurrogate(*unit);
            // The replacement is six bytes like the escape it replaces, so the output keeps the
            // input's length.
            out.append(lone ? std::string_view("\\ufffd") : text.substr(i, 6));
            i += 6;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::optional<Json> parseJson(std::string_view text) {
    if (nestsTooDeeply(text))
        return std::nullopt;
    // Declared outside the block because text may view it until the function returns.
    std::string clean;
    if (!isValidUtf8(text)) {
        clean = sanitizeUtf8(text);
        text = clean;
    }
    if (auto parsed = parsedOrNothing(text))
        return parsed;
    if (text.find("\\u") == std::string_view::npos)
        return std::nullopt;
    return parsedOrNothing(replacingLoneSurrogateEscapes(text));
}

std::string jsonString(const Json& object, std::string_view key, std::string fallback) {
    const Json* value = jsonMember(object, key);
    // A string that is present but empty is returned as it is; the fallback does not replace it.
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

std::optional<std::string> jsonOptionalString(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

bool jsonBool(const Json& object, std::string_view key, bool fallback) {
    const Json* value = jsonMember(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<long long> jsonInteger(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    if (!value)
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values.
    if (value->is_number_unsigned()) {
        // Past the signed range the value would wrap to a negative number.
        auto number = value->get<unsigned long long>();
        if (number <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return static_cast<long long>(number);
        return std::nullopt;
    }
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // Both bounds are powers of two, exact as doubles. The upper one is excluded because 2^63
        // is one more than the largest long long; casting a value outside the range would be
        // undefined.
        if (std::isfinite(d) && d >= -0x1p63 && d < 0x1p63)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    // Integers are accepted too; beyond 2^53 the conversion to double may round them.
    if (value && value->is_number())
        return value->get<double>();
    return std::nullopt;
}

} // namespace kestrune
