#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Media/MediaToolServices.hpp"

namespace kestrune {

// image_edit: a new image described as an edit of an existing one; only the source's path is sent.
class ImageEditTool : public BuiltInTool {
  public:
    explicit ImageEditTool(MediaToolServices services);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    MediaToolServices services_;
};

} // namespace kestrune
