#pragma once

#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Support/Dates.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One row of the cached session index: what the session list needs before any session folder is read.
struct SDSessionIndex {
    std::string sessionId;
    std::string cwd;
    std::string title;
    std::string modelId;
    bool pinned = false;
    bool archived = false;
    Date updatedAt{};
    std::optional<Date> lastActiveAt;
    std::int64_t contextTokensUsed = 0;
    // Modification date of the session's chat history when its scrollback was cached.
    std::optional<Date> historyMTime;
    std::int64_t scrollbackCount = 0;
    Date cachedAt{};

    // A new row for a session-list row: last active at its update date, no scrollback yet.
    static SDSessionIndex fromDashboardRow(const DashboardRow& row, Date now);
    // Takes a session-list row's values; the scrollback facts (historyMTime, scrollbackCount) stay.
    void update(const DashboardRow& row, Date now);

    // State inactive, activity "Viewing history", last activity else update date, tokens at least 0.
    DashboardRow dashboardRow() const;

    bool operator==(const SDSessionIndex&) const = default;
};

// One cached scrollback card.
struct SDScrollbackEntry {
    inline static constexpr std::size_t maximumBodyCharacters = 8000;

    std::string cacheKey;
    std::string sessionId;
    std::string entryId;
    std::int64_t sortIndex = 0;
    std::string kind;
    std::string title;
    // At most 8000 characters, then an ellipsis.
    std::string body;
    bool isCollapsed = false;
    std::optional<std::string> toolName;
    std::optional<std::string> toolCallId;
    std::optional<std::string> status;
    Date createdAt{};
    std::optional<std::string> subagentType;
    std::optional<std::string> activityLine;
    bool isBackground = false;
    std::optional<std::int64_t> elapsedMs;

    SDScrollbackEntry() = default;
    SDScrollbackEntry(const std::string& sessionId, std::int64_t sortIndex, const ScrollbackEntry& entry);
    // Rewrites position and content; cacheKey, sessionId and entryId stay.
    void update(const ScrollbackEntry& entry, std::int64_t sortIndex);
    // nullopt for a kind name this version does not know.
    std::optional<ScrollbackEntry> scrollbackEntry() const;
    // Whether the body is a cut one (its first 8000 characters and an ellipsis): the card shows only
    // part of what the history holds. A body that was that long when written reads as cut as well.
    bool bodyWasCut() const;
    // The same of a body as the cache gives it back.
    static bool isCutBody(std::string_view body);

    bool operator==(const SDScrollbackEntry&) const = default;
};

} // namespace kestrune
