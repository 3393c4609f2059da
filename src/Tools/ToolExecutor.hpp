#pragma once

#include "Model/Records/ToolDefinition.hpp"
#include "Tools/ToolContext.hpp"
#include "Tools/ToolResult.hpp"

#include <stop_token>
#include <string>

namespace kestrune {

// A tool the model may call. Values are immutable and shared by every session: a tool keeps its
// definition and the services it was given, never state between runs.
class ToolExecutor {
  public:
    virtual ~ToolExecutor();

    virtual const ToolDefinition& definition() const = 0;

    // Runs on the model's raw arguments text. Missing or malformed arguments and refusals throw
    // (ToolError, or the JSON reader's error); failures of the work itself come back as a result with
    // isError set. Blocks the calling thread; a requested stop ends waits and child processes early.
    virtual ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                           std::stop_token stop) const = 0;
};

} // namespace kestrune
