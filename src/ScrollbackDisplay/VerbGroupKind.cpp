/*
 * Sorts a card into the kind that makeLabel counts it under. The entry's kind decides first; a
 * tool card then runs through substring tests on its lowercased name, where the first match wins,
 * so reordering them changes results.
 */
#include "ScrollbackDisplay/VerbGroupKind.hpp"

#include "Support/Text.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"

#include <initializer_list>
#include <string_view>

namespace kestrune::VerbGroupKind {

namespace {

bool containsAny(std::string_view name, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        if (name.find(part) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

std::optional<Kind> classify(const ScrollbackEntry& entry) {
    if (entry.kind == ScrollbackEntryKind::subagent)
        return Kind::subagent;
    if (entry.kind != ScrollbackEntryKind::tool)
        return std::nullopt;
    // An MCP call may do anything, and its card is named by the tool it ran: it stands on its own line.
    if (entry.toolName == UseToolMetaTool::name)
        return std::nullopt;
    const std::string name = lowercased(entry.toolName ? *entry.toolName : entry.title);
    // Tested first so that a name matching a later test too stays ungrouped: "edit_list" gives
    // none, not dir.
    if (containsAny(name, {"write", "replace", "edit", "terminal", "bash", "run_terminal", "spawn"}))
        return std::nullopt;
    if (containsAny(name, {"read"}))
        return Kind::file;
    if (containsAny(name, {"list"}))
        return Kind::dir;
    if (containsAny(name, {"grep"}))
        return Kind::search;
    // "web_search" and "memory_search" fall through to their own kinds below, while "search_tool"
    // matches nothing further and ends as other.
    if (containsAny(name, {"search"}) && !containsAny(name, {"memory", "web", "search_tool"}))
        return Kind::search;
    if (containsAny(name, {"web", "fetch"}))
        return Kind::web;
    if (containsAny(name, {"memory"}))
        return Kind::memory;
    if (containsAny(name, {"todo", "plan"}))
        return std::nullopt;
    // An empty name also lands here, since it contains none of the substrings.
    return Kind::other;
}

} // namespace kestrune::VerbGroupKind
