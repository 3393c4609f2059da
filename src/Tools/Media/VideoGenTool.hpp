#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Media/MediaToolServices.hpp"

namespace kestrune {

// video_gen: a short video from a description, saved in the session's videos folder (or a note of the
// request when none came back).
class VideoGenTool : public BuiltInTool {
  public:
    explicit VideoGenTool(MediaToolServices services);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    MediaToolServices services_;
};

} // namespace kestrune
