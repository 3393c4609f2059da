#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Media/MediaToolServices.hpp"

namespace kestrune {

// image_gen: an image from a description, saved in the session's images folder.
class ImageGenTool : public BuiltInTool {
  public:
    explicit ImageGenTool(MediaToolServices services);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    MediaToolServices services_;
};

} // namespace kestrune
