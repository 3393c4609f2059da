/*
 * Answers a memory query by passing it with a result limit to the shared store and joining the
 * hits into one text. The context and stop token are ignored, so a search is not cut short from
 * here.
 */
#include "Tools/Memory/MemorySearchTool.hpp"

#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

MemorySearchTool::MemorySearchTool(std::shared_ptr<MemoryStore> memory)
    : BuiltInTool(makeDefinition()), memory_(std::move(memory)) {}

ToolDefinition MemorySearchTool::makeDefinition() {
    return {
        "memory_search", "Search cross-session memory.",
        objectSchema({{"query", "string"}, {"max_results", "integer"}}, std::vector<std::string>{"query"}),
        ToolKind::memorySearch, true};
}

ToolResult MemorySearchTool::run(const std::string& argumentsJSON, const ToolContext&,
                                 std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // A missing query becomes an empty one and still goes to the store.
    const std::string query = JSONArgs::string(arguments, "query").value_or("");
    const std::int64_t limit = JSONArgs::integer(arguments, "max_results").value_or(defaultMaxResults);
    const std::vector<std::string> hits = memory_->search(query, limit);
    // Finding nothing is a success with a fixed text; hits "a" and "b" become "a", a "---" line,
    // then "b".
    return ToolResult::ok(hits.empty() ? "No memory hits" : joined(hits, "\n---\n"));
}

} // namespace kestrune
