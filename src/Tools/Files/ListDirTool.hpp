#pragma once

#include "Tools/Files/FileToolServices.hpp"
#include "Tools/ToolExecutor.hpp"

namespace kestrune {

// list_dir: the names in one folder, hidden ones left out, folders marked with "/".
class ListDirTool : public ToolExecutor {
  public:
    explicit ListDirTool(FileToolServices services);
    static ToolDefinition makeDefinition();

    const ToolDefinition& definition() const override { return definition_; }
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ToolDefinition definition_ = makeDefinition();
    FileToolServices services_;
};

} // namespace kestrune
