/*
 * Converts between parsed JSON and AnyCodable, and hashes AnyCodable values. Reading goes through
 * one recursive function with a strict and a lenient mode; writing rebuilds the JSON tree
 * recursively, and toJson adds a check for non-finite numbers on top. The hash follows the same
 * rules as equality, so equal values hash alike.
 */
#include "Model/Records/AnyCodable.hpp"

#include "Model/Records/DecodeError.hpp"
#include "Model/Records/Hashing.hpp"

#include <limits>

namespace kestrune {

namespace {

// The one conversion behind both readers; they differ only in what becomes of a value that
// has no JSON kind (binary blobs, discarded parse results).
AnyCodable convert(const Json& json, bool strict) {
    switch (json.type()) {
    case Json::value_t::null:
        return nullptr;
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        // Past the signed range an integer reads as a double rather than wrapping negative.
        auto number = json.get<std::uint64_t>();
        // 9223372036854775807 still fits and stays an integer; 9223372036854775808 takes the next
        // line and becomes a double.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
        return static_cast<double>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    case Json::value_t::array: {
        AnyCodable::Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(convert(element, strict));
        return elements;
    }
    case Json::value_t::object: {
        AnyCodable::Object members;
        for (const auto& [key, member] : json.items())
            members.emplace(key, convert(member, strict));
        return members;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    // Reached only by the binary and discarded kinds, as every other case has returned.
    if (strict)
        throw DecodeError("Unsupported JSON");
    // The replace handler substitutes invalid UTF-8 instead of throwing, which the lenient reader
    // relies on to never fail on bad text.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

AnyCodable AnyCodable::fromJson(const Json& json) {
    return convert(json, true);
}

AnyCodable AnyCodable::fromJsonValue(const Json& json) {
    return convert(json, false);
}

Json AnyCodable::foundationValue() const {
    // kind() is the variant's index cast to Kind, so the enum and the variant's alternatives must
    // stay in the same order; otherwise the accessors below would throw.
    switch (kind()) {
    case Kind::boolean:
        return asBool();
    case Kind::integer:
        return asInt();
    case Kind::real:
        return asDouble();
    case Kind::string:
        return asString();
    case Kind::array: {
        Json elements = Json::array();
        for (const auto& element : asArray())
            elements.push_back(element.foundationValue());
        return elements;
    }
    case Kind::object: {
        Json members = Json::object();
        for (const auto& [key, member] : asObject())
            members[key] = member.foundationValue();
        return members;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

Json toJson(const AnyCodable& value) {
    // The check runs on the finished tree, so a NaN nested inside arrays or objects is found as
    // well.
    Json json = value.foundationValue();
    if (!isFiniteJson(json))
        throw JsonEncodeError("Cannot encode a NaN or infinite number as JSON");
    return json;
}

} // namespace kestrune

std::size_t std::hash<kestrune::AnyCodable>::operator()(const kestrune::AnyCodable& value) const noexcept {
    using Kind = kestrune::AnyCodable::Kind;
    // Seeding with the kind keeps integer 1 and double 1.0 apart from the start, in line with
    // equality, which treats them as different.
    std::size_t seed = static_cast<std::size_t>(value.kind());
    switch (value.kind()) {
    case Kind::boolean:
        kestrune::hashCombine(seed, value.asBool());
        break;
    case Kind::integer:
        kestrune::hashCombine(seed, value.asInt());
        break;
    case Kind::real: {
        // Negative zero equals zero, so both must hash alike.
        double number = value.asDouble();
        kestrune::hashCombine(seed, number == 0.0 ? 0.0 : number);
        break;
    }
    case Kind::string:
        kestrune::hashCombine(seed, value.asString());
        break;
    case Kind::array:
        // Elements are folded in one after another through this same hash, which recurses into
        // nested values.
        for (const auto& element : value.asArray())
            kestrune::hashCombine(seed, element);
        break;
    case Kind::object:
        // The map iterates in key order, so equal objects hash alike whatever order their members
        // were inserted in.
        for (const auto& [key, member] : value.asObject()) {
            kestrune::hashCombine(seed, key);
            kestrune::hashCombine(seed, member);
        }
        break;
    case Kind::null:
        break;
    }
    return seed;
}
