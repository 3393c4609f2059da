#pragma once

#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/ProcessItem.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QCollator;

namespace kestrune {

// The kind's stored name: "shell", "subagent" or "monitor".
std::string_view rawValue(ProcessItem::Kind kind);

} // namespace kestrune

namespace kestrune::ProcessItems {

// What both lists are built from: every background task and every subagent record.
struct Inputs {
    std::vector<BackgroundTaskSnapshot> tasks;
    std::vector<SubagentRecord> subagents;
};

// The title shown for the session that started an item: empty when none is known.
using SessionTitleOf = std::function<std::string(const std::string& sessionId)>;

// Session id to its row's title, trimmed; of rows that share an id the first counts.
std::unordered_map<std::string, std::string> rowTitles(const std::vector<DashboardRow>& rows);

// Still worth following: pending or running, in any case.
bool isActive(const ProcessItem& item);

// A background shell command or monitor. The detail is one line of at most 80 characters: the
// trimmed output with its line feeds as blanks, else the start of the id.
ProcessItem fromTask(const BackgroundTaskSnapshot& task, const SessionTitleOf& sessionTitleOf);
// A subagent: its type, its latest activity and "bg" for a background one, as its detail.
ProcessItem fromSubagent(const SubagentRecord& record, const SessionTitleOf& sessionTitleOf);

// Active items first; within each group by title in byte order.
void sortShells(std::vector<ProcessItem>& items);
// Active items first; within each group by title as `collator` orders them.
void sortSubagents(std::vector<ProcessItem>& items, const QCollator& collator);

} // namespace kestrune::ProcessItems
