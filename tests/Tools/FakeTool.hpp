/*
 * Provides a tool for tests whose run counts itself and then answers with a fixed text or through
 * a replaceable function.
 */
#pragma once

#include "Tools/ToolExecutor.hpp"

#include <atomic>
#include <functional>
#include <string>

namespace kestrune::testkit {

// A tool that answers "ran <name>" (or does what `body` says) and counts its runs.
class FakeTool : public ToolExecutor {
  public:
    FakeTool(std::string name, ToolKind kind, bool isReadOnly, std::string description = "fake")
        : definition_{std::move(name), std::move(description), {{"type", "object"}}, kind, isReadOnly} {}

    const ToolDefinition& definition() const override { return definition_; }
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token) const override {
        ++runs;
        if (body)
            return body(argumentsJSON, context);
        return ToolResult::ok("ran " + definition_.name);
    }

    // Mutable because run is const, and atomic so that runs on several threads are all counted.
    mutable std::atomic<int> runs{0};
    // Read by run without a lock, so set it before the tool is shared between threads.
    std::function<ToolResult(const std::string&, const ToolContext&)> body;

  private:
    ToolDefinition definition_;
};

} // namespace kestrune::testkit
