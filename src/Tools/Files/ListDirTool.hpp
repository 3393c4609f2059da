#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Files/FileToolServices.hpp"

namespace kestrune {

// list_dir: the names in one folder, hidden ones left out, folders marked with "/".
class ListDirTool : public BuiltInTool {
  public:
    explicit ListDirTool(FileToolServices services);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    FileToolServices services_;
};

} // namespace kestrune
