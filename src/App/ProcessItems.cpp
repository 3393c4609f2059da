/*
 * Builds the rows of the processes panel from background task snapshots and subagent records, and
 * puts them in order. `fromTask` and `fromSubagent` each fill one item from their arguments alone,
 * and no state is kept between calls. A task's item leaves with an empty session title, which can
 * be looked up later in the map from `rowTitles`, while a subagent's title is fetched through the
 * callback at once. Both sorts run the same template and differ only in how titles are compared.
 */
#include "App/ProcessItems.hpp"

#include "Support/Text.hpp"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace kestrune {

std::string_view rawValue(ProcessItem::Kind kind) {
    switch (kind) {
    case ProcessItem::Kind::shell:
        return "shell";
    case ProcessItem::Kind::subagent:
        return "subagent";
    case ProcessItem::Kind::monitor:
        return "monitor";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can still warn about an unhandled kind.
    return "shell";
}

namespace ProcessItems {

namespace {

constexpr std::size_t detailLength = 80;
// Enough of the report's start for its detail: a line feed turned blank can join at most the
// character after it, so the detail's characters lie well inside this many of the report's.
constexpr std::size_t detailSource = 4 * detailLength;

std::string oneLineDetail(std::string_view report, const std::string& id) {
    if (report.empty()) {
        // The "…" is added even to an id of 8 characters or fewer.
        return graphemePrefix(id, 8) + "…";
    }
    // Cutting before the replacement keeps the cost of the line independent of the report's
    // length.
    std::string line = replacingAll(graphemePrefix(report, detailSource), "\n", " ");
    if (graphemeCount(line) <= detailLength) {
        return line;
    }
    // A line of 81 characters becomes its first 77 and the "…", 78 in all; one of exactly 80 is
    // returned whole above.
    return graphemePrefix(line, detailLength - 3) + "…";
}

// Active items first, then `before` on the titles; equal titles in any order.
template <class Before> void sortActiveFirst(std::vector<ProcessItem>& items, Before before) {
    std::stable_sort(items.begin(), items.end(), [&](const ProcessItem& a, const ProcessItem& b) {
        const bool aActive = isActive(a);
        if (aActive != isActive(b)) {
            return aActive;
        }
        // Titles are compared only between two active or two inactive items, so `before` must
        // itself be a strict ordering.
        return before(a.title, b.title);
    });
}

} // namespace

std::unordered_map<std::string, std::string> rowTitles(const std::vector<DashboardRow>& rows) {
    std::unordered_map<std::string, std::string> titles;
    for (const DashboardRow& row : rows) {
        // `try_emplace` leaves an existing entry alone, which is what lets the first row win;
        // assigning would let the last one.
        titles.try_emplace(row.id, trimmed(row.title));
    }
    return titles;
}

bool isActive(const ProcessItem& item) {
    const std::string status = lowercased(item.status);
    return status == "pending" || status == BackgroundTaskRegistry::running;
}

ProcessItem fromTask(const BackgroundTaskSnapshot& task) {
    ProcessItem item;
    item.id = task.id;
    // A match anywhere in the description counts, in any case: "Monitoring the build" is a
    // monitor.
    item.kind = lowercased(task.description).find("monitor") != std::string::npos ? ProcessItem::Kind::monitor
                                                                                  : ProcessItem::Kind::shell;
    item.title = task.description.empty() ? "Background task" : task.description;
    item.status = task.status;
    const std::string report = trimmed(task.output);
    // Output of blanks alone is empty once trimmed, so its detail falls back to the id.
    item.detail = oneLineDetail(report, task.id);
    // Exactly 4000 characters stay uncut; 4001 become "…" and the newest 3999, so the mark counts
    // towards the limit.
    item.report = holdsMoreGraphemesThan(report, reportLength)
                      ? "…" + graphemeSuffix(report, reportLength - 1)
                      : report;
    item.sessionId = task.sessionId;
    return item;
}

ProcessItem fromSubagent(const SubagentRecord& record, const SessionTitleOf& sessionTitleOf) {
    ProcessItem item;
    item.id = record.id;
    item.kind = ProcessItem::Kind::subagent;
    item.title = record.description.empty() ? record.type : record.description;
    item.status = record.status;
    item.report = record.result;
    std::vector<std::string> parts;
    if (!record.type.empty()) {
        parts.push_back(record.type);
    }
    // An activity that repeats the type or says only "Done" adds nothing and is left out. Type
    // "explore" with activity "Reading files" in the background gives "explore · Reading files ·
    // bg".
    if (std::string activity = trimmed(record.activityLine);
        !activity.empty() && activity != record.type && activity != "Done") {
        parts.push_back(std::move(activity));
    }
    if (record.isBackground) {
        parts.emplace_back("bg");
    }
    item.detail = joined(parts, " · ");
    item.sessionId = record.parentSessionId;
    // The callback must hold a function: calling an empty `std::function` throws.
    item.sessionTitle = sessionTitleOf(record.parentSessionId);
    return item;
}

void sortShells(std::vector<ProcessItem>& items) {
    sortActiveFirst(items, std::less<std::string>());
}

void sortSubagents(std::vector<ProcessItem>& items, const QCollator& collator) {
    sortActiveFirst(items, [&collator](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
}

} // namespace ProcessItems

} // namespace kestrune
