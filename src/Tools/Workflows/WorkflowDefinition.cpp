/*
 * Converts workflow definitions to and from JSON. fromJson and toJson use the same five keys, and
 * the source travels as a word from sourceNames, so a definition written by one can be read by the
 * other.
 */
#include "Tools/Workflows/WorkflowDefinition.hpp"

#include "Model/Records/JsonFields.hpp"

namespace kestrune {

namespace {

// Must stay in the order of the Source enumerators, since the helpers pair names and cases by
// position alone.
constexpr std::array<std::string_view, 3> sourceNames{"builtin", "project", "user"};

// One item that is not a string rejects the whole list; an empty array is accepted and gives no
// steps.
std::vector<std::string> requiredStrings(const Json& object, std::string_view key) {
    const Json& list = requiredMember(object, key);
    if (!list.is_array())
        throw DecodeError("Expected an array for " + std::string(key));
    std::vector<std::string> texts;
    for (const Json& item : list) {
        if (!item.is_string())
            throw DecodeError("Expected strings in " + std::string(key));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

} // namespace

std::string_view rawValue(WorkflowDefinition::Source source) {
    return rawValueIn(sourceNames, source);
}

template <>
std::optional<WorkflowDefinition::Source> fromRawValue<WorkflowDefinition::Source>(std::string_view text) {
    return caseIn<WorkflowDefinition::Source>(sourceNames, text);
}

WorkflowDefinition WorkflowDefinition::fromJson(const Json& json) {
    requireObject(json, "a workflow definition");
    // Braced initializers run left to right, so the first bad member in this order decides the
    // error.
    return {requiredString(json, "id"), requiredString(json, "name"), requiredString(json, "summary"),
            requiredStrings(json, "steps"),
            enumFromJson<Source>(requiredMember(json, "source"), "a workflow source")};
}

Json toJson(const WorkflowDefinition& definition) {
    return {{"id", definition.id},
            {"name", definition.name},
            {"summary", definition.summary},
            {"steps", definition.steps},
            {"source", enumToJson(definition.source)}};
}

} // namespace kestrune
