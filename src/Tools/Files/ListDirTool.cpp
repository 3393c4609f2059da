/*
 * Lists one folder without descending into it. Each visible name becomes an Entry, the entries are
 * sorted once the whole folder has been read, and the text is then built under a header giving the
 * path and the count. A failure at any point of the reading fails the call, so a partial list is
 * never returned.
 */
#include "Tools/Files/ListDirTool.hpp"

#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

struct Entry {
    // Canonically composed, so names compare by code point as canonically equal texts.
    std::string sortKey;
    // The text shown. Its trailing "/" is kept out of the sort key, so it cannot affect the order.
    std::string line;
};

} // namespace

ListDirTool::ListDirTool(FileToolServices services)
    : BuiltInTool(makeDefinition()), services_(std::move(services)) {}

ToolDefinition ListDirTool::makeDefinition() {
    return {"list_dir", "List files and directories in a path.",
            objectSchema({{"target_directory", "string"}}, std::vector<std::string>{"target_directory"}),
            ToolKind::listDir, true};
}

ToolResult ListDirTool::run(const std::string& argumentsJSON, const ToolContext& context,
                            std::stop_token) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto path = services_.resolve(JSONArgs::string(arguments, "target_directory").value_or("."), context.cwd);
    if (auto refusal = services_.refusal(path))
        return ToolResult::fail(*refusal);

    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(path, error);
    // The error is tested before the iterator is used: a failed open skips the loop and a failed
    // increment ends it, and both reach the check below.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = sanitizeUtf8(it->path().filename().string());
        if (name.starts_with("."))
            continue;
        std::error_code ignored;
        // The link itself is examined, so a link to a folder is listed without "/". An entry whose
        // type cannot be read is listed as a plain name.
        bool isFolder = it->symlink_status(ignored).type() == fs::file_type::directory;
        entries.push_back({canonicallyComposed(name), name + (isFolder ? "/" : "")});
    }
    if (error)
        return ToolResult::fail("Cannot list " + path.string());
    std::ranges::sort(entries, {}, &Entry::sortKey);

    // Counts what is listed: a folder holding .git, a and b says "(2 items)".
    std::string output = path.string() + " (" + std::to_string(entries.size()) + " items)";
    for (const auto& entry : entries)
        output += "\n" + entry.line;
    return ToolResult::ok(std::move(output));
}

} // namespace kestrune
