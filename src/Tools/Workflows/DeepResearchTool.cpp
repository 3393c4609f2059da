/*
 * Registers a research run with the workflow store and tells the model how to carry on. run does
 * no searching itself: it checks the query, starts the run under the calling session and returns
 * the run's id with the next instruction.
 */
#include "Tools/Workflows/DeepResearchTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

namespace {

// Counted in graphemes, and applied to the first step's title only; the result text repeats the
// query in full.
constexpr std::size_t clarifiedQueryCharacters = 80;

} // namespace

DeepResearchTool::DeepResearchTool(std::shared_ptr<WorkflowStore> store)
    : BuiltInTool(makeDefinition()), store_(std::move(store)) {}

ToolDefinition DeepResearchTool::makeDefinition() {
    return {"deep_research", "Kick off a bounded research workflow for a query.",
            objectSchema({{"query", "string"}}, std::vector<std::string>{"query"}), ToolKind::other, true};
}

ToolResult DeepResearchTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                 std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const std::optional<std::string> query = JSONArgs::string(arguments, "query");
    // An empty query is refused like a missing one, before anything is stored.
    if (!query || query->empty())
        throw ToolError::invalidArguments("query required");
    const std::string runId =
        store_->start("deep-research", context.sessionId,
                      {"Clarify: " + graphemePrefix(*query, clarifiedQueryCharacters),
                       "Search primary sources", "Cross-check claims", "Write research report"});
    return ToolResult::ok("Deep research started for: " + *query + "\nRun id: " + runId +
                          "\nUse web_search / web_fetch to gather evidence, then summarize with citations.");
}

} // namespace kestrune
