#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/RewindSnapshotStore.hpp"
#include "Support/EventBus.hpp"
#include "Support/Json.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Files/FileToolServices.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// search_replace: replaces an exact text in a file, once or everywhere (line ends matched either way on a
// CR LF file, see TextReplacement), or creates a file when the text to find is empty. Each call snapshots the
// file for rewinding first. The file written is the one judged before the call ran (judgeWritePlace), reached
// without following a link again: a call whose file or folder has become a link since is refused. The one
// editing tool allowed in plan mode, for plan files; writing one announces the plan ("Kestrune.planReady").
class SearchReplaceTool : public BuiltInTool {
  public:
    SearchReplaceTool(FileToolServices services, ZoriPaths paths, std::shared_ptr<RewindSnapshotStore> rewind,
                      std::shared_ptr<EventBus> bus);
    static ToolDefinition makeDefinition();
    // Every call of it that succeeds wrote a file its prompt snapshotted first.
    static constexpr std::string_view toolName = "search_replace";

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;
    // The file the call names, its links followed (outside plan mode, whose plan file is the tool's own).
    std::shared_ptr<const JudgedPlace> judgeWritePlace(const std::string& argumentsJSON,
                                                       const ToolContext& context) const override;

  private:
    struct Edit {
        // As the model named it, resolved; messages quote it.
        std::filesystem::path path;
        // The file written: the path with its links followed when the call was judged.
        const JudgedPlace& place;
        bool isPlanFile;
        const ToolContext& context;
    };

    ToolResult edit(const std::filesystem::path& path, const std::string& filePath, const Json& arguments,
                    const ToolContext& context) const;
    ToolResult create(const Edit& edit, const std::string& content) const;
    ToolResult replace(const Edit& edit, const std::string& oldText, const std::string& newText,
                       bool replaceAll) const;
    void write(const Edit& edit, const std::string& content) const;
    bool isSessionPlanFile(const Edit& edit) const;

    FileToolServices services_;
    ZoriPaths paths_;
    std::shared_ptr<RewindSnapshotStore> rewind_;
    std::shared_ptr<EventBus> bus_;
};

} // namespace kestrune
