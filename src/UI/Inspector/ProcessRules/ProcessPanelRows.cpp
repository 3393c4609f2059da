/*
 * Lays out the processes panel as a flat list of keyed rows, computed afresh from the input with
 * no state kept between calls. `layoutPanel` groups the items by chat and picks one of two
 * builders, which both turn items into rows through `processRow`. The small predicates after it
 * decide what a row offers, and the panel model calls some of them again when the user acts.
 */
#include "ProcessPanelRows.hpp"

#include "ProcessStatus.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"

namespace kestrune::ProcessRules {

namespace {

PanelRow processRow(const ProcessItem& item, bool subagentStyle, bool singleChat, const PanelInput& input) {
    PanelRow row;
    row.kind = PanelRowKind::process;
    // The kind is part of the key, so a shell and a subagent that share the id "7" get
    // "item:terminal:7" and "item:person.2:7".
    row.key = "item:" + std::string(symbolName(item.kind)) + ":" + item.id;
    row.item = item;
    row.text = item.title;
    row.subagentStyle = subagentStyle;
    row.expandable = isExpandable(item);
    row.reportShown = isReportShown(item, input.expandedProcessIds);
    // In the grouped layout the group header already names the chat, so only single-chat rows show
    // the title themselves.
    row.showsSessionTitle = singleChat && !item.sessionTitle.empty();
    row.stoppable = input.canKill && isLive(item);
    return row;
}

void addSingleChat(PanelLayout& layout, const PanelInput& input) {
    for (const ProcessItem& item : nonSubagentItems(input.items)) {
        layout.rows.push_back(processRow(item, false, true, input));
    }
    if (subagents(input.items).empty()) {
        return;
    }
    const std::vector<ProcessItem> finished = finishedSubagents(input.items);
    // Folding starts at three: two finished subagents are listed even with `showFinishedSubagents`
    // false, while three collapse into one summary line until it is true.
    const bool foldable = finished.size() >= 3;
    PanelRow header;
    header.kind = PanelRowKind::subagentHeader;
    header.key = "subagents";
    header.text = subagentSummary(input.items);
    header.showsHideFinished = foldable;
    header.hideFinishedText = hideFinishedLabel(input.showFinishedSubagents, finished.size());
    layout.rows.push_back(std::move(header));
    for (const ProcessItem& item : liveSubagents(input.items)) {
        layout.rows.push_back(processRow(item, true, true, input));
    }
    if (foldable && !input.showFinishedSubagents) {
        PanelRow summary;
        summary.kind = PanelRowKind::finishedSummary;
        summary.key = "finished";
        summary.text = finishedSubagentSummary(input.items);
        layout.rows.push_back(std::move(summary));
        return;
    }
    for (const ProcessItem& item : finished) {
        layout.rows.push_back(processRow(item, true, true, input));
    }
}

void addGroups(PanelLayout& layout, const std::vector<SessionProcessGroup>& groups, const PanelInput& input) {
    for (const SessionProcessGroup& group : groups) {
        PanelRow header;
        header.kind = PanelRowKind::groupHeader;
        header.key = "group:" + group.id;
        header.text = group.title;
        header.groupId = group.id;
        header.isCurrent = group.isCurrent;
        header.pressable = input.canOpenSession && group.id != unknownSessionKey;
        header.countText = groupCountText(group);
        header.accessibleLabel = groupAccessibleLabel(group);
        layout.rows.push_back(std::move(header));
        // Finished subagents are not folded here, so `showFinishedSubagents` has no effect on
        // grouped rows.
        for (const ProcessItem& item : group.items) {
            layout.rows.push_back(processRow(item, item.kind == ProcessItem::Kind::subagent, false, input));
        }
    }
}

} // namespace

PanelLayout layoutPanel(const PanelInput& input, const TitleCompare& compare) {
    PanelLayout layout;
    if (input.items.empty()) {
        return layout;
    }
    const std::vector<SessionProcessGroup> chats = groups(input.items, input.selectedSessionId, compare);
    // With a single chat only the number of groups is used: `addSingleChat` goes back to
    // `input.items`, because the items inside `chats` have been sorted.
    layout.grouped = chats.size() >= 2;
    layout.headerCount = headerCountText(input.items, chats.size());
    layout.headerCountAccessible = headerCountAccessibleLabel(input.items, chats.size());
    if (layout.grouped) {
        addGroups(layout, chats, input);
    } else {
        addSingleChat(layout, input);
    }
    return layout;
}

bool isFailureReport(const ProcessItem& item) {
    // Compares the status as written, so "ERROR" is labelled "Failed" through `statusClass` and
    // still does not open its report by itself.
    return item.status == BackgroundTaskRegistry::failed || item.status == "error";
}

bool isExpandable(const ProcessItem& item) {
    // A finished shell or monitor without a report has nothing to open; a subagent can be opened
    // even then.
    return !item.report.empty() || isLive(item) || item.kind == ProcessItem::Kind::subagent;
}

bool isReportShown(const ProcessItem& item, const std::set<std::string>& expandedProcessIds) {
    return expandedProcessIds.contains(item.id) || (!item.report.empty() && isFailureReport(item));
}

bool opensSession(const std::string& groupId) {
    return !groupId.empty() && groupId != unknownSessionKey;
}

std::string titleTooltip(bool reportShown) {
    return reportShown ? "Collapse details" : "Show subagent report / activity";
}

std::string stopTooltip(ProcessItem::Kind kind) {
    return kind == ProcessItem::Kind::subagent ? "Stop subagent" : "Stop process";
}

std::string liveLine(const ProcessItem& item) {
    return item.detail.empty() ? "Running…" : item.detail;
}

int detailLineLimit(bool subagentStyle, bool reportShown) {
    return subagentStyle && !reportShown ? 1 : 3;
}

} // namespace kestrune::ProcessRules
