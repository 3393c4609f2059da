/*
 * Runs a keyword search on the hub and joins the matches into one text, with a blank line between
 * them. The hub does the matching; this code only supplies defaults for the arguments and words an
 * empty result.
 */
#include "Tools/MCP/SearchToolMetaTool.hpp"

#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>

namespace kestrune {

SearchToolMetaTool::SearchToolMetaTool(std::shared_ptr<const MCPHub> hub)
    : BuiltInTool(makeDefinition()), hub_(std::move(hub)) {}

ToolDefinition SearchToolMetaTool::makeDefinition() {
    return {"search_tool", "Search for MCP tools by keyword and retrieve schemas.",
            objectSchema({{"query", "string"}, {"limit", "integer"}}, std::vector<std::string>{"query"}),
            ToolKind::searchTool, true};
}

ToolResult SearchToolMetaTool::run(const std::string& argumentsJSON, const ToolContext&,
                                   std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // A negative limit takes nothing, as a limit of 0 does.
    const std::int64_t limit =
        std::max<std::int64_t>(0, JSONArgs::integer(arguments, "limit").value_or(defaultLimit));
    // A missing "query", or one that is not a string, searches with empty text instead of failing,
    // although the schema lists it as required.
    const auto matches = hub_->search(JSONArgs::string(arguments, "query").value_or(""), limit);
    // Finding nothing is an ordinary result, not an error.
    if (matches.empty())
        return ToolResult::ok("No MCP tools matched. Status may still be connecting.");
    return ToolResult::ok(joined(matches, "\n\n"));
}

} // namespace kestrune
