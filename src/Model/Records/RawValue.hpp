#pragma once

#include "Model/Records/DecodeError.hpp"
#include "Support/Json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Enumerations are stored by their raw value and read back only from that exact word
// (case-sensitive). Each enumeration declares `rawValue(E)` and specialises this template.
template <class E> std::optional<E> fromRawValue(std::string_view text);

// For enumerations whose cases are numbered 0..N-1 in declaration order: a table with one entry
// per case in that order (raw values, titles, ranks...), and the entry of one case.
template <class E, class T, std::size_t N> const T& entryFor(const std::array<T, N>& table, E value) {
    return table.at(static_cast<std::size_t>(value));
}

// The raw values in declaration order, looked up both ways.
template <class E, std::size_t N>
std::string_view rawValueIn(const std::array<std::string_view, N>& names, E value) {
    return entryFor(names, value);
}

template <class E, std::size_t N>
std::optional<E> caseIn(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == text)
            return static_cast<E>(index);
    }
    return std::nullopt;
}

// The JSON form of an enumeration: its raw value as a string.
template <class E> Json enumToJson(E value) {
    return Json(std::string(rawValue(value)));
}

// Reads an enumeration from a JSON string; anything else fails the enclosing read.
template <class E> E enumFromJson(const Json& value, std::string_view typeName) {
    if (!value.is_string())
        throw DecodeError("Expected a string for " + std::string(typeName));
    const auto& text = value.get_ref<const std::string&>();
    if (auto parsed = fromRawValue<E>(text))
        return *parsed;
    throw DecodeError("Cannot read " + std::string(typeName) + " from \"" + text + "\"");
}

} // namespace kestrune
