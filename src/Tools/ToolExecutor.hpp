#pragma once

#include "Model/Records/ToolDefinition.hpp"
#include "Tools/ToolContext.hpp"
#include "Tools/ToolResult.hpp"

#include <memory>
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

    // Where the call would write a file, taken just before the call is judged and handed back to `run` in
    // ToolContext::judgedPlace, so the write lands in the file that was judged even when the file or a
    // folder on the way is swapped for a link while the user is asked. None (the default) for a call that
    // writes no file; never throws.
    virtual std::shared_ptr<const JudgedPlace> judgeWritePlace(const std::string& argumentsJSON,
                                                               const ToolContext& context) const;
};

} // namespace kestrune
