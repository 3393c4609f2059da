#pragma once

#include "ProcessGrouping.hpp"

#include <set>
#include <string>
#include <vector>

namespace kestrune::ProcessRules {

// What the processes panel is asked to show, and the state it keeps.
struct PanelInput {
    std::vector<ProcessItem> items;
    std::optional<std::string> selectedSessionId;
    bool showFinishedSubagents = false;
    std::set<std::string> expandedProcessIds;
    // The host can stop work, and open a chat.
    bool canKill = false;
    bool canOpenSession = false;
};

enum class PanelRowKind { groupHeader, subagentHeader, process, finishedSummary };

// One line of the panel's list.
struct PanelRow {
    PanelRowKind kind = PanelRowKind::process;
    // Unique in the list.
    std::string key;
    // A process row's item.
    ProcessItem item;
    // Group header: the title; sub-header and summary line: their text.
    std::string text;

    // Process rows.
    bool subagentStyle = false;
    bool expandable = false;
    bool reportShown = false;
    bool showsSessionTitle = false;
    bool stoppable = false;

    // Group headers.
    std::string groupId;
    bool isCurrent = false;
    bool pressable = false;
    std::string countText;
    std::string accessibleLabel;

    // The subagent sub-header.
    bool showsHideFinished = false;
    std::string hideFinishedText;

    bool operator==(const PanelRow&) const = default;
};

struct PanelLayout {
    std::vector<PanelRow> rows;
    // Two or more chats: group headers instead of the single-chat layout.
    bool grouped = false;
    // Empty without items.
    std::string headerCount;
    std::string headerCountAccessible;
};

// The single-chat layout in incoming order, or one group per chat in group order.
PanelLayout layoutPanel(const PanelInput& input, const TitleCompare& compare);

// A report opens by itself only for these exact statuses (no lower-casing), and is then red.
bool isFailureReport(const ProcessItem& item);
bool isExpandable(const ProcessItem& item);
bool isReportShown(const ProcessItem& item, const std::set<std::string>& expandedProcessIds);
// Whether pressing a group's title opens that chat.
bool opensSession(const std::string& groupId);

// Row texts.
std::string titleTooltip(bool reportShown);
std::string stopTooltip(ProcessItem::Kind kind);
// The line beside a live row's spinner.
std::string liveLine(const ProcessItem& item);
int detailLineLimit(bool subagentStyle, bool reportShown);

} // namespace kestrune::ProcessRules
