#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Files/FileToolServices.hpp"

#include <cstddef>
#include <string_view>

namespace kestrune {

// read_file: a text file's lines, numbered ("12|let x = 1"), optionally a window of them. Bytes that are
// not UTF-8 show as U+FFFD; a file with a NUL byte in its first 64 KiB is named binary instead, whatever
// window is asked.
class ReadFileTool : public BuiltInTool {
  public:
    // The most output one call gives; a note then says where to read on.
    static constexpr std::size_t outputByteCap = 256 * 1024;
    static constexpr std::string_view name = "read_file";

    explicit ReadFileTool(FileToolServices services);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    FileToolServices services_;
};

} // namespace kestrune
