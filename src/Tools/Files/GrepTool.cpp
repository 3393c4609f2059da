/*
 * Turns a JSON call into a GrepQuery, turns away places that cannot be searched, and hands the
 * query to one of two engines. Paths are resolved and checked before an engine is chosen, so
 * ripgrep and the in-process scan work from the same query. The tool keeps no state between runs
 * beyond what its constructor was given.
 */
#include "Tools/Files/GrepTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/Files/GrepFallback.hpp"
#include "Tools/Files/RipgrepSearch.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>

namespace kestrune {

GrepTool::GrepTool(FileToolServices services, std::vector<std::filesystem::path> ripgrepLocations,
                   std::chrono::milliseconds timeout)
    : BuiltInTool(makeDefinition()), services_(std::move(services)),
      ripgrepLocations_(std::move(ripgrepLocations)), timeout_(timeout) {}

ToolDefinition GrepTool::makeDefinition() {
    return {"grep", "Regex search across files (uses ripgrep when available).",
            objectSchema({{"pattern", "string"},
                          {"path", "string"},
                          {"glob", "string"},
                          {std::string(maxResultsKey), "integer"},
                          {"case_insensitive", "boolean"}},
                         std::vector<std::string>{"pattern"}),
            ToolKind::search, true};
}

ToolResult GrepTool::run(const std::string& argumentsJSON, const ToolContext& context,
                         std::stop_token stop) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    GrepQuery query;
    auto pattern = JSONArgs::string(arguments, "pattern");
    // A missing pattern is thrown as an argument error, while a refused path below comes back as a
    // failed result.
    if (!pattern)
        throw ToolError::invalidArguments("pattern required");
    query.pattern = *pattern;
    query.searchPath = services_.resolve(JSONArgs::string(arguments, "path").value_or("."), context.cwd);
    if (auto refusal = services_.refusal(query.searchPath))
        return ToolResult::fail(*refusal);
    query.cwd = context.cwd;
    // A cap below one would hide every match.
    query.maxResults =
        std::max<std::int64_t>(1, JSONArgs::integer(arguments, maxResultsKey).value_or(defaultMaxResults));
    // case_insensitive wins whenever it gives a value, even false; "-i" is consulted only without
    // one.
    auto caseInsensitive = JSONArgs::boolean(arguments, "case_insensitive");
    query.caseInsensitive =
        caseInsensitive ? *caseInsensitive : JSONArgs::boolean(arguments, "-i").value_or(false);
    query.glob = JSONArgs::string(arguments, "glob");

    // ripgrep would wait for a named pipe's writer for good; the scan refuses it the same way.
    std::error_code error;
    // status follows links, so a link to a folder passes. A missing path passes too, since exists
    // is false for it, and is left to the engine to report.
    auto status = std::filesystem::status(query.searchPath, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status) &&
        !std::filesystem::is_regular_file(status))
        return ToolResult::fail("grep failed: " + query.searchPath.string() + " is not a file or folder");
    // The timeout and child environment matter only to a child process; the scan can be ended
    // early only through the stop token.
    if (auto ripgrep = findRipgrep(ripgrepLocations_))
        return runRipgrep(*ripgrep, query, timeout_, services_.childEnvironment, stop);
    return scanWithoutRipgrep(query, stop);
}

} // namespace kestrune
