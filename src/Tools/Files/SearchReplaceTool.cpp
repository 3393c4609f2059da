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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Nobody may write it (no write permission bit at all), or this process may not.
bool isReadOnly(const JudgedPlace::Open& open, const std::string& name) {
    if (!open.file)
        return false;
    return (open.file->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::faccessat(open.folder.get(), name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0;
}

std::string readText(const fs::path& path, const JudgedPlace& place) {
    std::string text;
    try {
        const JudgedPlace::Open open = place.open(JudgedPlace::Folders::existing);
        text = RegularFile(open.folder.get(), place.name(), place.file()).readRest();
    } catch (const NotRegularFileError& error) {
        if (error.isLink)
            throw PlaceChangedError(place.file().string() + " is now a link");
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

// Throws PlaceChangedError when the file or a folder on the way has become a link or moved away.
void checkUnchanged(const JudgedPlace& place) {
    try {
        place.open(JudgedPlace::Folders::existing);
    } catch (const std::system_error&) {
        // A file or folder still to be made: the write makes it, checking each as it goes.
    }
}

// The place changed between the judgement and the write: nothing was written, and the model is told why.
ToolResult changedPlaceRefusal(const fs::path& path, const PlaceChangedError& changed) {
    return ToolResult::fail("Cannot edit " + path.string() + ": it changed after the edit was allowed (" +
                            changed.what() + "); nothing was written");
}

} // namespace

SearchReplaceTool::SearchReplaceTool(FileToolServices services, ZoriPaths paths,
                                     std::shared_ptr<RewindSnapshotStore> rewind,
                                     std::shared_ptr<EventBus> bus)
    : BuiltInTool(makeDefinition()), services_(std::move(services)), paths_(std::move(paths)),
      rewind_(std::move(rewind)), bus_(std::move(bus)) {}

ToolDefinition SearchReplaceTool::makeDefinition() {
    return {std::string(toolName),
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

std::shared_ptr<const JudgedPlace> SearchReplaceTool::judgeWritePlace(const std::string& argumentsJSON,
                                                                      const ToolContext& context) const {
    try {
        auto filePath = JSONArgs::string(JSONArgs::parseObject(argumentsJSON), "file_path");
        if (!filePath || context.planModeActive)
            return nullptr;
        return std::make_shared<const JudgedPlace>(services_.resolve(*filePath, context.cwd));
    } catch (const std::exception&) {
        // The call itself meets the same failure when it runs, and reports it there.
        return nullptr;
    }
}

ToolResult SearchReplaceTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                  std::stop_token) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto filePath = JSONArgs::string(arguments, "file_path");
    if (!filePath)
        throw ToolError::invalidArguments("file_path required");
    fs::path path = services_.resolve(*filePath, context.cwd);
    services_.access->ensureAccess(path.string());
    try {
        return edit(path, *filePath, arguments, context);
    } catch (const PlaceChangedError& changed) {
        return changedPlaceRefusal(path, changed);
    }
}

ToolResult SearchReplaceTool::edit(const fs::path& path, const std::string& filePath, const Json& arguments,
                                   const ToolContext& context) const {
    std::shared_ptr<const JudgedPlace> place;
    bool isPlanFile;
    if (context.planModeActive) {
        if (!namesSessionPlanFile(filePath, paths_, context.cwd, context.sessionId, services_.userHome))
            throw ToolError::planModeBlocked("Edits blocked in plan mode (except plan.md)");
        // The plan file itself, never where a link there points: the atomic write replaces a link.
        const fs::path planFile = sessionPlanFile(paths_, context.cwd, context.sessionId);
        if (fs::is_symlink(fs::symlink_status(planFile)))
            return planLinkRefusal(path);
        place = std::make_shared<const JudgedPlace>(planFile, JudgedPlace::FinalLink::keep);
        isPlanFile = true;
    } else {
        // Judged again here only when the call was not judged before it ran.
        place = context.judgedPlace && context.judgedPlace->named() == path
                    ? context.judgedPlace
                    : std::make_shared<JudgedPlace>(path);
        isPlanFile = isPlanFilePath(filePath, context.cwd, services_.userHome);
    }
    Edit edit{path, *place, isPlanFile, context};
    std::string oldText = JSONArgs::string(arguments, "old_string").value_or("");
    std::string newText = JSONArgs::string(arguments, "new_string").value_or("");
    bool replaceAll = JSONArgs::boolean(arguments, "replace_all").value_or(false);

    // Checked first, so nothing is read for the snapshot through a link put in the file's place.
    checkUnchanged(*place);
    rewind_->snapshotBeforeWrite(context.sessionId, context.cwd.string(), place->file().string());
    return oldText.empty() ? create(edit, newText) : replace(edit, oldText, newText, replaceAll);
}

ToolResult SearchReplaceTool::create(const Edit& edit, const std::string& content) const {
    {
        std::optional<JudgedPlace::Open> open;
        try {
            open = edit.place.open(JudgedPlace::Folders::existing);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::no_such_file_or_directory)
                throw;
        }
        if (open && open->file) {
            // The session's plan file is the tool's own: the plan is written over its seed.
            if (!isSessionPlanFile(edit))
                return ToolResult::fail("old_string is empty but " + edit.path.string() +
                                        " already exists; give the text to replace as old_string (an empty "
                                        "old_string only creates new files)");
            if (isReadOnly(*open, edit.place.name()))
                return readOnlyRefusal(edit.path);
        }
    }
    write(edit, content);
    return ToolResult::ok("Wrote " + edit.path.string() + " (" + std::to_string(content.size()) + " bytes)");
}

ToolResult SearchReplaceTool::replace(const Edit& edit, const std::string& oldText,
                                      const std::string& newText, bool replaceAll) const {
    const std::string text = readText(edit.path, edit.place);
    if (isReadOnly(edit.place.open(JudgedPlace::Folders::existing), edit.place.name()))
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
    WorkspaceWriter(paths_).writeFile(edit.place, content);
    rewind_->recordWrite(edit.context.sessionId, edit.place);
    if (edit.isPlanFile)
        postWrittenPlan(*bus_, edit.context.sessionId, content);
}

bool SearchReplaceTool::isSessionPlanFile(const Edit& edit) const {
    try {
        std::error_code error;
        return fs::equivalent(edit.place.file(),
                              sessionPlanFile(paths_, edit.context.cwd, edit.context.sessionId), error);
    } catch (const InvalidSessionIdError&) {
        return false;
    }
}

} // namespace kestrune
