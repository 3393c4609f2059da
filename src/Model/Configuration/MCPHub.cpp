/*
 * Keeps a list with one status tool for each enabled MCP server that has a command, and lets
 * callers search it. No server is launched here: start only fills the list, and search and call
 * read it under the same mutex. Before start has run, search finds nothing and call throws for
 * every name.
 */
#include "Model/Configuration/MCPHub.hpp"
#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::size_t schemaCharacters = 1500;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

void MCPHub::start(const ZoriConfig& config) {
    std::lock_guard lock(mutex_);
    // Only the first call counts, so tools are not listed twice, and a configuration changed later
    // adds nothing.
    if (started_)
        return;
    started_ = true;
    for (const auto& [key, server] : config.mcpServers) {
        // A server given by url alone has no command and is passed over.
        if (!server.enabled || !server.command)
            continue;
        tools_.push_back(
            ToolInfo{key + "__status",
                     "MCP server " + key + " configured (" + *server.command + "). Tools load on demand.",
                     key, "status", R"({"type":"object","properties":{}})"});
    }
}

std::vector<std::string> MCPHub::search(const std::string& query, long long limit) const {
    const std::string needle = lowercased(query);
    std::vector<std::pair<int, const ToolInfo*>> scored;
    // Held to the end of the function because scored keeps pointers into tools_.
    std::lock_guard lock(mutex_);
    if (needle.empty())
        return {};
    for (const auto& tool : tools_) {
        // The weights add up. For a server "github", the query "github" matches name, description
        // and server for 5 + 2 + 1 = 8, while "status" normally matches only the name
        // "github__status" for 5.
        int score = 0;
        if (contains(lowercased(tool.qualifiedName), needle))
            score += 5;
        if (contains(lowercased(tool.description), needle))
            score += 2;
        if (contains(lowercased(tool.server), needle))
            score += 1;
        if (score > 0)
            scored.emplace_back(score, &tool);
    }
    // Stable, so tools with equal scores keep their order in tools_.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The limit comes from the model unchecked: below zero means none, above the matches means all.
    std::size_t count =
        limit <= 0 ? 0 : std::min<std::size_t>(scored.size(), static_cast<unsigned long long>(limit));
    std::vector<std::string> results;
    results.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ToolInfo& tool = *scored[i].second;
        results.push_back("tool_name: " + tool.qualifiedName + "\ndescription: " + tool.description +
                          "\nschema: " + graphemePrefix(tool.inputSchemaJSON, schemaCharacters));
    }
    return results;
}

std::string MCPHub::call(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // The name must match exactly, case included, unlike in search.
    for (const auto& tool : tools_)
        if (tool.qualifiedName == name)
            return "MCP tool " + name +
                   " is registered. Full stdio dispatch is wired for discovery; invoke path will serialize "
                   "tools/call next.";
    throw ToolError::executionFailed("Unknown MCP tool " + name + ". Call search_tool first.");
}

} // namespace kestrune
