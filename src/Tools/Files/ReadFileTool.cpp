/*
 * Shows a window of a file as numbered lines within a byte cap. run resolves and checks the path,
 * opens it as a regular file and turns offset and limit into a Window; numberedLines then reads
 * from the top, skipping to the start and stopping at the limit, the cap or the end of the file.
 * When the cap stops it, the closing note names the offset for the next call, so a caller can page
 * through a large file.
 */
#include "Tools/Files/ReadFileTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/FileLineReader.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestrune {

namespace {

// start is a 1-based line number. Without a limit, reading goes on to the end of the file or the
// cap; a limit of 0 keeps no line.
struct Window {
    std::int64_t start = 1;
    std::optional<std::int64_t> limit;
};

// The numbered lines of the window, bytes that are not UTF-8 shown as U+FFFD; nullopt for a binary
// file, one with a NUL byte near its start, so whatever window is asked gets the same answer.
std::optional<std::string> numberedLines(RegularFile& file, const Window& window) {
    FileLineReader reader(file, ReadFileTool::outputByteCap);
    if (reader.openingHasNul())
        return std::nullopt;
    std::string output;
    std::string decoded;
    std::int64_t kept = 0;
    std::int64_t number = 0;
    while (!window.limit || kept < *window.limit) {
        auto line = reader.next();
        if (!line)
            break;
        // Skipped lines are still read and counted, so the numbers shown are those of the file
        // whatever the window.
        if (++number < window.start)
            continue;
        // Done before the size check, because U+FFFD takes three bytes and can make a line longer
        // than it is in the file.
        if (!isValidUtf8(*line)) {
            decoded = sanitizeUtf8(*line);
            line = decoded;
        }
        std::string numbered = (kept ? "\n" : "") + std::to_string(number) + "|";
        // The line break and the number prefix count towards the cap as well as the text.
        if (output.size() + numbered.size() + line->size() > ReadFileTool::outputByteCap) {
            if (kept) {
                output += "\n\u2026[truncated at " + std::to_string(ReadFileTool::outputByteCap) +
                          " bytes; read on with offset=" + std::to_string(number) + "]";
                break;
            }
            // The first line of the window is too long by itself. It is cut between graphemes and
            // the note points to the following line, since asking for the same offset again would
            // give the same cut.
            output = numbered + graphemePrefixFittingBytes(*line, ReadFileTool::outputByteCap);
            output += "\n\u2026[line " + std::to_string(number) + " cut at " +
                      std::to_string(ReadFileTool::outputByteCap) +
                      " bytes; read on with offset=" + std::to_string(number + 1) + "]";
            break;
        }
        output += numbered;
        output += *line;
        ++kept;
    }
    return output.empty() ? "(empty file)" : output;
}

} // namespace

ReadFileTool::ReadFileTool(FileToolServices services)
    : BuiltInTool(makeDefinition()), services_(std::move(services)) {}

ToolDefinition ReadFileTool::makeDefinition() {
    return {std::string(name), "Read a file from the workspace. Supports offset/limit for large files.",
            objectSchema({{"target_file", "string", "Path to read"},
                          {"offset", "integer", "1-based start line"},
                          {"limit", "integer", "Max lines to read"}},
                         std::vector<std::string>{"target_file"}),
            ToolKind::read, true};
}

ToolResult ReadFileTool::run(const std::string& argumentsJSON, const ToolContext& context,
                             std::stop_token) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto target = JSONArgs::string(arguments, "target_file");
    if (!target)
        throw ToolError::invalidArguments("target_file required");
    auto path = services_.resolve(*target, context.cwd);
    if (auto refusal = services_.refusal(path))
        return ToolResult::fail(*refusal);

    struct stat info {};
    // Asked first so that a missing file, or a path that runs through something that is not a
    // folder (ENOTDIR), gets a plain "File not found".
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ToolResult::fail("File not found: " + path.string());
        return ToolResult::fail("Cannot read " + path.string() + ": " + std::strerror(errno));
    }
    // Optional so that it can be built inside the try block and still be used after it.
    std::optional<RegularFile> file;
    try {
        file.emplace(path);
    } catch (const NotRegularFileError& error) {
        return ToolResult::fail("Cannot read " + path.string() + ": it is " + error.kind +
                                (error.kind == "a folder" ? " (use list_dir)" : ", not a regular file"));
    }

    Window window;
    if (auto offset = JSONArgs::integer(arguments, "offset"); offset && *offset >= 2)
        window.start = *offset;
    // A negative limit becomes 0, not "no limit".
    if (auto limit = JSONArgs::integer(arguments, "limit"))
        window.limit = std::max<std::int64_t>(*limit, 0);
    // A binary file is a successful result that gives its size and name in place of its content.
    if (auto text = numberedLines(*file, window))
        return ToolResult::ok(std::move(*text));
    return ToolResult::ok("[binary file " + std::to_string(file->size()) + " bytes] " +
                          path.filename().string());
}

} // namespace kestrune
