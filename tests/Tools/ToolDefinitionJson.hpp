#pragma once

#include "Model/Records/ToolDefinition.hpp"
#include "Support/Json.hpp"

namespace kestrune::testkit {

// What the model is told of a tool, and what the permission and plan-mode gates read of it, as JSON.
inline Json describeDefinition(const ToolDefinition& definition) {
    return {{"name", definition.name},
            {"description", definition.description},
            {"kind", rawValue(definition.kind)},
            {"readOnly", definition.isReadOnly},
            {"parameters", toJson(AnyCodable(definition.parametersJSONSchema))}};
}

} // namespace kestrune::testkit
