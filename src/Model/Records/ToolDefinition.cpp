/*
 * Maps tool kinds to their text and back through one table, and hashes tool definitions. The hash
 * takes in the same five fields that the defaulted equality compares; a field added to the struct
 * belongs in both.
 */
#include "Model/Records/ToolDefinition.hpp"

#include "Model/Records/Hashing.hpp"

namespace kestrune {

namespace {

// Follows the order of ToolKind, since only position links the two: `delete_` is the fourth case
// and "delete" the fourth text.
constexpr std::array<std::string_view, 26> toolKindRawValues{
    "read",         "edit",       "write",   "delete",     "listDir",   "search",   "execute",
    "webSearch",    "webFetch",   "task",    "plan",       "enterPlan", "exitPlan", "askUser",
    "memorySearch", "memoryGet",  "skill",   "monitor",    "scheduler", "imageGen", "videoGen",
    "lsp",          "searchTool", "useTool", "goalUpdate", "other",
};

} // namespace

std::string_view rawValue(ToolKind kind) {
    return rawValueIn(toolKindRawValues, kind);
}

template <> std::optional<ToolKind> fromRawValue<ToolKind>(std::string_view text) {
    return caseIn<ToolKind>(toolKindRawValues, text);
}

} // namespace kestrune

std::size_t
std::hash<kestrune::ToolDefinition>::operator()(const kestrune::ToolDefinition& definition) const noexcept {
    std::size_t seed = 0;
    kestrune::hashCombine(seed, definition.name);
    kestrune::hashCombine(seed, definition.description);
    // Keys and values are both mixed in, so schemas with the same keys but other values can hash
    // apart.
    for (const auto& [key, member] : definition.parametersJSONSchema) {
        kestrune::hashCombine(seed, key);
        kestrune::hashCombine(seed, member);
    }
    kestrune::hashCombine(seed, definition.kind);
    kestrune::hashCombine(seed, definition.isReadOnly);
    return seed;
}
