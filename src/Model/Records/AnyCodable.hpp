#pragma once

#include "Support/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// The one general JSON value: null, booleans, integers, doubles, strings, arrays and
// string-keyed objects. Carries tool parameter schemas and any JSON whose shape is not fixed.
//
// Equality is by case and payload: an integer never equals a double of the same number; doubles
// compare numerically (NaN equals nothing, -0 equals 0); objects compare as maps.
class AnyCodable {
  public:
    using Array = std::vector<AnyCodable>;
    using Object = std::map<std::string, AnyCodable>;
    enum class Kind { boolean, integer, real, string, array, object, null };

    AnyCodable() : value_(nullptr) {}
    AnyCodable(std::nullptr_t) : value_(nullptr) {}
    AnyCodable(bool value) : value_(value) {}
    AnyCodable(int value) : value_(static_cast<std::int64_t>(value)) {}
    AnyCodable(long value) : value_(static_cast<std::int64_t>(value)) {}
    AnyCodable(long long value) : value_(static_cast<std::int64_t>(value)) {}
    AnyCodable(double value) : value_(value) {}
    AnyCodable(const char* value) : value_(std::string(value)) {}
    AnyCodable(std::string value) : value_(std::move(value)) {}
    AnyCodable(Array value) : value_(std::move(value)) {}
    AnyCodable(Object value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Typed payloads; each throws std::bad_variant_access for another case.
    bool asBool() const { return std::get<bool>(value_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(value_); }
    double asDouble() const { return std::get<double>(value_); }
    const std::string& asString() const { return std::get<std::string>(value_); }
    const Array& asArray() const { return std::get<Array>(value_); }
    const Object& asObject() const { return std::get<Object>(value_); }

    // The JSON form, read strictly: null, boolean, an integer within the signed 64-bit range,
    // any other number as a double (so integers past INT64_MAX become doubles), string, arrays
    // and objects of such values. Anything else throws DecodeError("Unsupported JSON").
    static AnyCodable fromJson(const Json& json);

    // Conversion from the dynamically typed value tree; never fails (values of no JSON kind,
    // such as binary blobs, become their textual description).
    static AnyCodable fromJsonValue(const Json& json);
    // The value as a dynamically typed tree for the serialiser. Booleans stay booleans and
    // integers stay integers. A NaN or infinite double is carried as it is; the encoders of
    // Support/Json.hpp refuse it.
    Json foundationValue() const;

    bool operator==(const AnyCodable& other) const { return value_ == other.value_; }

  private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t> value_;
};

// The JSON form. Throws JsonEncodeError for a NaN or infinite double anywhere in the value:
// JSON cannot represent it, and writing null in its place would change the data.
Json toJson(const AnyCodable& value);

} // namespace kestrune

template <> struct std::hash<kestrune::AnyCodable> {
    std::size_t operator()(const kestrune::AnyCodable& value) const noexcept;
};
