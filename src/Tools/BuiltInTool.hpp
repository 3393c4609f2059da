#pragma once

#include "Tools/ToolExecutor.hpp"

#include <utility>

namespace kestrune {

// A tool whose definition is made once, with the tool.
class BuiltInTool : public ToolExecutor {
  public:
    const ToolDefinition& definition() const final { return definition_; }

  protected:
    explicit BuiltInTool(ToolDefinition definition) : definition_(std::move(definition)) {}

  private:
    const ToolDefinition definition_;
};

} // namespace kestrune
