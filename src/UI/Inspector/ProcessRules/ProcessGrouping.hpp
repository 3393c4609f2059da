#pragma once

#include "Model/Records/ProcessItem.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ProcessRules {

// The group of items that name no session.
inline constexpr std::string_view unknownSessionKey = "__unknown__";

// Orders two titles: negative, zero or positive. The panel passes the user's locale,
// case-insensitive; equal titles tie.
using TitleCompare = std::function<int(const std::string&, const std::string&)>;

// One chat's share of the items.
struct SessionProcessGroup {
    std::string id;
    std::string title;
    std::vector<ProcessItem> items;
    bool isCurrent = false;

    bool operator==(const SessionProcessGroup&) const = default;
};

// Filters, each in incoming order.
std::vector<ProcessItem> nonSubagentItems(const std::vector<ProcessItem>& items);
std::vector<ProcessItem> subagents(const std::vector<ProcessItem>& items);
std::vector<ProcessItem> liveSubagents(const std::vector<ProcessItem>& items);
std::vector<ProcessItem> finishedSubagents(const std::vector<ProcessItem>& items);

// Live first, then by title.
bool itemSortsBefore(const ProcessItem& a, const ProcessItem& b, const TitleCompare& compare);
// The open chat first, then groups holding live work, then by title.
bool groupSortsBefore(const SessionProcessGroup& a, const SessionProcessGroup& b,
                      const TitleCompare& compare);

// One group per session, in the order above, each group's items sorted; both sorts stable. A group
// takes the session title of its first item; an empty `selectedSessionId` marks none current.
std::vector<SessionProcessGroup> groups(const std::vector<ProcessItem>& items,
                                        const std::optional<std::string>& selectedSessionId,
                                        const TitleCompare& compare);
// How many groups `groups` makes of `items`.
std::size_t groupCount(const std::vector<ProcessItem>& items);

// The count beside the panel's title, and its accessibility label.
std::string headerCountText(const std::vector<ProcessItem>& items, std::size_t groupCount);
std::string headerCountAccessibleLabel(const std::vector<ProcessItem>& items, std::size_t groupCount);
// The count at a group header's end, and the header's accessibility label.
std::string groupCountText(const SessionProcessGroup& group);
std::string groupAccessibleLabel(const SessionProcessGroup& group);
// Of the subagents among `items`.
std::string subagentSummary(const std::vector<ProcessItem>& items);
std::string finishedSubagentSummary(const std::vector<ProcessItem>& items);
std::string hideFinishedLabel(bool showingFinished, std::size_t finishedCount);

} // namespace kestrune::ProcessRules
