#include "Storage/SessionCacheModels.hpp"

#include "Model/Records/CardBodyStart.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view cutMark = "\u2026";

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

SDScrollbackEntry::SDScrollbackEntry(const std::string& sessionId, std::int64_t sortIndex,
                                     const ScrollbackEntry& entry, std::size_t shownBytes)
    : cacheKey(sessionId + "|" + entry.id), sessionId(sessionId), entryId(entry.id) {
    update(entry, sortIndex, shownBytes);
}

void SDScrollbackEntry::update(const ScrollbackEntry& entry, std::int64_t position, std::size_t shownBytes) {
    sortIndex = position;
    kind = std::string(rawValue(entry.kind));
    title = entry.title;
    const bool cut = holdsMoreGraphemesThan(entry.body, maximumBodyCharacters);
    body = cut ? graphemePrefix(entry.body, maximumBodyCharacters) + std::string(cutMark) : entry.body.str();
    shownBody.reset();
    shownBodyCut = false;
    // A folded card shows no body; the room is judged by the most the window lays out of one.
    if (cut && !entry.isCollapsed && std::min(entry.body.size(), shownBodyBytes) <= shownBytes) {
        BodyStart shown = bodyStart(entry.body);
        shownBody = std::move(shown.text);
        shownBodyCut = shown.cut;
    }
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

std::vector<SDScrollbackEntry> SDScrollbackEntry::cardsOf(const std::string& sessionId,
                                                          std::span<const ScrollbackEntry> entries) {
    std::vector<SDScrollbackEntry> cards(entries.size());
    std::size_t shownBytesLeft = maximumShownBytes;
    for (std::size_t i = entries.size(); i-- > 0;) {
        cards[i] = SDScrollbackEntry(sessionId, static_cast<std::int64_t>(i), entries[i], shownBytesLeft);
        if (cards[i].shownBody)
            shownBytesLeft -= cards[i].shownBody->size();
    }
    return cards;
}

std::optional<ScrollbackEntry> SDScrollbackEntry::scrollbackEntry() const {
    auto entryKind = fromRawValue<ScrollbackEntryKind>(kind);
    if (!entryKind)
        return std::nullopt;
    ScrollbackEntry entry;
    entry.id = entryId;
    entry.kind = *entryKind;
    entry.title = title;
    entry.body = shownBody.value_or(body);
    entry.bodyIsCachedStart = shownBody && shownBodyCut;
    entry.isCollapsed = isCollapsed;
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
    return shownBody ? shownBodyCut : isCutBody(body);
}

bool SDScrollbackEntry::isCutBody(std::string_view body) {
    return body.ends_with(cutMark) && holdsMoreGraphemesThan(body, maximumBodyCharacters) &&
           !holdsMoreGraphemesThan(body, maximumBodyCharacters + 1);
}

} // namespace kestrune
