#include "Tools/Files/SearchReplaceTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Storage/WorkspaceWriter.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/TextReplacement.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolSchema.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The file a write to `path` changes: a link is followed to its target (existing or not), so writing
// replaces the target, never the link itself.
fs::path writeTarget(const fs::path& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)))
            return target;
        fs::path link = fs::read_symlink(target, error);
        if (error)
            throw ToolError::executionFailed("Cannot follow the link " + target.string() + ": " +
                                             error.message());
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    throw ToolError::executionFailed("Cannot follow the link " + path.string() +
                                     ": too many levels of links");
}

// Nobody may write it (no write permission bit at all), or this process may not.
bool isReadOnly(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0;
}

std::string readText(const fs::path& path, const fs::path& target) {
    std::string text;
    try {
        text = readRegularFile(target);
    } catch (const NotRegularFileError& error) {
        throw ToolError::executionFailed("Cannot edit " + path.string() + ": it is " + error.kind);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory)
            throw ToolError::executionFailed("File not found: " + path.string());
        throw;
    }
    if (!isValidUtf8(text))
        throw ToolError::executionFailed("Cannot edit " + path.string() + ": it is not UTF-8 text");
    return text;
}

ToolResult readOnlyRefusal(const fs::path& path) {
    return ToolResult::fail("Cannot edit " + path.string() + ": the file is read-only");
}

// In plan mode the plan file is written only as itself: a link there is neither read nor written through.
ToolResult planLinkRefusal(const fs::path& path) {
    return ToolResult::fail("Cannot edit " + path.string() +
                            ": it is a link; in plan mode only the session's plan file itself is written");
}

} // namespace

SearchReplaceTool::SearchReplaceTool(FileToolServices services, ZoriPaths paths,
                                     std::shared_ptr<RewindSnapshotStore> rewind,
                                     std::shared_ptr<EventBus> bus)
    : BuiltInTool(makeDefinition()), services_(std::move(services)), paths_(std::move(paths)),
      rewind_(std::move(rewind)), bus_(std::move(bus)) {}

ToolDefinition SearchReplaceTool::makeDefinition() {
    return {"search_replace",
            "Exact string replace in a file. An empty old_string creates a new file and fails on one "
            "that exists. On a file with CRLF line ends, line ends in old_string match either way and "
            "new_string is written with the file's line ends.",
            objectSchema({{"file_path", "string"},
                          {"old_string", "string"},
                          {"new_string", "string"},
                          {"replace_all", "boolean"}},
                         std::vector<std::string>{"file_path", "old_string", "new_string"}),
            ToolKind::edit, false};
}

ToolResult SearchReplaceTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                  std::stop_token) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto filePath = JSONArgs::string(arguments, "file_path");
    if (!filePath)
        throw ToolError::invalidArguments("file_path required");
    fs::path path = services_.resolve(*filePath, context.cwd);
    services_.access->ensureAccess(path.string());
    Edit edit{path, {}, false, context};
    if (context.planModeActive) {
        if (!namesSessionPlanFile(*filePath, paths_, context.cwd, context.sessionId, services_.userHome))
            throw ToolError::planModeBlocked("Edits blocked in plan mode (except plan.md)");
        // The plan file itself, never where a link there points: the atomic write replaces a link.
        edit.target = sessionPlanFile(paths_, context.cwd, context.sessionId);
        edit.isPlanFile = true;
        if (fs::is_symlink(fs::symlink_status(edit.target)))
            return planLinkRefusal(edit.path);
    } else {
        edit.target = writeTarget(path);
        edit.isPlanFile = isPlanFilePath(*filePath, context.cwd, services_.userHome);
    }
    std::string oldText = JSONArgs::string(arguments, "old_string").value_or("");
    std::string newText = JSONArgs::string(arguments, "new_string").value_or("");
    bool replaceAll = JSONArgs::boolean(arguments, "replace_all").value_or(false);

    rewind_->snapshotBeforeWrite(context.sessionId, context.cwd.string(), edit.target.string());
    return oldText.empty() ? create(edit, newText) : replace(edit, oldText, newText, replaceAll);
}

ToolResult SearchReplaceTool::create(const Edit& edit, const std::string& content) const {
    std::error_code error;
    if (fs::exists(fs::symlink_status(edit.target, error))) {
        // The session's plan file is the tool's own: the plan is written over its seed.
        if (!isSessionPlanFile(edit))
            return ToolResult::fail("old_string is empty but " + edit.path.string() +
                                    " already exists; give the text to replace as old_string (an empty "
                                    "old_string only creates new files)");
        if (isReadOnly(edit.target))
            return readOnlyRefusal(edit.path);
    }
    fs::create_directories(edit.target.parent_path());
    write(edit, content);
    return ToolResult::ok("Wrote " + edit.path.string() + " (" + std::to_string(content.size()) + " bytes)");
}

ToolResult SearchReplaceTool::replace(const Edit& edit, const std::string& oldText,
                                      const std::string& newText, bool replaceAll) const {
    const std::string text = readText(edit.path, edit.target);
    if (isReadOnly(edit.target))
        return readOnlyRefusal(edit.path);
    TextReplacement replaced = replaceText(text, oldText, newText, replaceAll);
    if (replaced.matches == 0)
        return ToolResult::fail("old_string not found in " + edit.path.string());
    if (!replaceAll && replaced.matches > 1)
        return ToolResult::fail("old_string found multiple times; set replace_all or add context");
    write(edit, replaced.text);
    return ToolResult::ok("Updated " + edit.path.string() + " (" + std::to_string(replaced.matches) +
                          " replacement" + (replaced.matches == 1 ? "" : "s") + ")");
}

void SearchReplaceTool::write(const Edit& edit, const std::string& content) const {
    // Through the workspace writer: a temporary file left beside the user's file would stay there.
    WorkspaceWriter(paths_).writeFile(edit.target, content);
    if (edit.isPlanFile)
        postWrittenPlan(*bus_, edit.context.sessionId, content);
}

bool SearchReplaceTool::isSessionPlanFile(const Edit& edit) const {
    try {
        std::error_code error;
        return fs::equivalent(edit.target, sessionPlanFile(paths_, edit.context.cwd, edit.context.sessionId),
                              error);
    } catch (const InvalidSessionIdError&) {
        return false;
    }
}

} // namespace kestrune
