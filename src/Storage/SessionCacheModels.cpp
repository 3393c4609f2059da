/*
 * Converts between the records the interface works with and the flat rows the cache stores.
 * Session-list rows pass through SDSessionIndex, scrollback entries through SDScrollbackEntry, and
 * for both a single update method copies the values, so a new row and a refreshed one are filled
 * alike. Long bodies are shortened on the way in, and the shortened form is recognised later from
 * the text alone, with no flag stored.
 */
#include "Storage/SessionCacheModels.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Stored as part of cut bodies: after a change here, bodies cut earlier would read as whole.
constexpr std::string_view cutMark = "\u2026";

// A body of 8000 graphemes stays whole; one of 8001 or more becomes its first 8000 plus the mark.
// Caching a cut body again gives the same text, since its first 8000 graphemes are unchanged.
std::string cachedBody(const std::string& body) {
    if (!holdsMoreGraphemesThan(body, SDScrollbackEntry::maximumBodyCharacters))
        return body;
    return graphemePrefix(body, SDScrollbackEntry::maximumBodyCharacters) + std::string(cutMark);
}

} // namespace

SDSessionIndex SDSessionIndex::fromDashboardRow(const DashboardRow& row, Date now) {
    SDSessionIndex index;
    index.sessionId = row.id;
    index.update(row, now);
    return index;
}

void SDSessionIndex::update(const DashboardRow& row, Date now) {
    title = row.title;
    cwd = row.cwd;
    modelId = row.modelId;
    pinned = row.pinned;
    archived = row.archived;
    updatedAt = row.updatedAt;
    // The list row carries one date, so it serves for both, replacing an activity date that a
    // scrollback save may have stored.
    lastActiveAt = row.updatedAt;
    contextTokensUsed = row.contextTokensUsed;
    cachedAt = now;
}

DashboardRow SDSessionIndex::dashboardRow() const {
    DashboardRow row;
    row.id = sessionId;
    row.title = title;
    row.cwd = cwd;
    row.state = AgentRuntimeState::inactive;
    row.activityLine = "Viewing history";
    row.modelId = modelId;
    row.pinned = pinned;
    row.archived = archived;
    row.updatedAt = lastActiveAt.value_or(updatedAt);
    row.contextTokensUsed = std::max<std::int64_t>(contextTokensUsed, 0);
    return row;
}

// The key joins both ids, as in "s1|e7", so equal entry ids in two sessions stay apart.
SDScrollbackEntry::SDScrollbackEntry(const std::string& sessionId, std::int64_t sortIndex,
                                     const ScrollbackEntry& entry)
    : cacheKey(sessionId + "|" + entry.id), sessionId(sessionId), entryId(entry.id) {
    update(entry, sortIndex);
}

void SDScrollbackEntry::update(const ScrollbackEntry& entry, std::int64_t position) {
    sortIndex = position;
    // Kept as a name, so reordering the enum does not change what stored cards mean.
    kind = std::string(rawValue(entry.kind));
    title = entry.title;
    body = cachedBody(entry.body);
    isCollapsed = entry.isCollapsed;
    toolName = entry.toolName;
    toolCallId = entry.toolCallId;
    status = entry.status;
    createdAt = entry.createdAt;
    subagentType = entry.subagentType;
    activityLine = entry.activityLine;
    isBackground = entry.isBackground;
    elapsedMs = entry.elapsedMs;
}

std::optional<ScrollbackEntry> SDScrollbackEntry::scrollbackEntry() const {
    auto entryKind = fromRawValue<ScrollbackEntryKind>(kind);
    if (!entryKind)
        return std::nullopt;
    ScrollbackEntry entry;
    entry.id = entryId;
    entry.kind = *entryKind;
    entry.title = title;
    entry.body = body;
    entry.isCollapsed = isCollapsed;
    // The streaming flag is not cached; a card read back is finished text.
    entry.isStreaming = false;
    entry.toolName = toolName;
    entry.toolCallId = toolCallId;
    entry.status = status;
    entry.createdAt = createdAt;
    entry.subagentType = subagentType;
    entry.activityLine = activityLine;
    entry.isBackground = isBackground;
    entry.elapsedMs = elapsedMs;
    return entry;
}

bool SDScrollbackEntry::bodyWasCut() const {
    return isCutBody(body);
}

// With both bounds the body must hold exactly 8001 graphemes, the length cachedBody produces; a
// short text that merely ends in an ellipsis does not count as cut.
bool SDScrollbackEntry::isCutBody(std::string_view body) {
    return body.ends_with(cutMark) && holdsMoreGraphemesThan(body, maximumBodyCharacters) &&
           !holdsMoreGraphemesThan(body, maximumBodyCharacters + 1);
}

} // namespace kestrune
