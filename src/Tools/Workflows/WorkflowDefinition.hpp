#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A named list of steps that can be run as a timed checklist.
struct WorkflowDefinition {
    enum class Source { builtin, project, user };

    // "builtin-…" for the built-ins, the file's absolute path for a workflow file.
    std::string id{};
    std::string name{};
    std::string summary{};
    std::vector<std::string> steps{};
    Source source = Source::builtin;

    // {"id", "name", "summary", "steps", "source"}, all required. Throws DecodeError.
    static WorkflowDefinition fromJson(const Json& json);
    bool operator==(const WorkflowDefinition&) const = default;
};

std::string_view rawValue(WorkflowDefinition::Source source);
template <>
std::optional<WorkflowDefinition::Source> fromRawValue<WorkflowDefinition::Source>(std::string_view text);

Json toJson(const WorkflowDefinition& definition);

} // namespace kestrune
