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

// What both lists are built from, read off the main thread: every background task already made an
// item (its session title left to the main thread, which knows the rows) and every subagent record.
// A task's whole output never reaches the main thread; its item holds only what the panel shows.
struct Inputs {
    std::vector<ProcessItem> tasks;
    std::vector<SubagentRecord> subagents;
};

// The most characters a task's report holds: the output's newest ones, after a "…" when it is cut.
inline constexpr std::size_t reportLength = 4000;

// The title shown for the session that started an item: empty when none is known.
using SessionTitleOf = std::function<std::string(const std::string& sessionId)>;

// Session id to its row's title, trimmed; of rows that share an id the first counts.
std::unordered_map<std::string, std::string> rowTitles(const std::vector<DashboardRow>& rows);

// Still worth following: pending or running, in any case.
bool isActive(const ProcessItem& item);

// A background shell command or monitor, without its session title. The report is the trimmed
// output, cut to its newest `reportLength` characters; the detail is one line of at most 80
// characters: the start of the trimmed output with its line feeds as blanks, else the start of the id.
// Costs a pass over the output: call it off the main thread.
ProcessItem fromTask(const BackgroundTaskSnapshot& task);
// A subagent: its type, its latest activity and "bg" for a background one, as its detail.
ProcessItem fromSubagent(const SubagentRecord& record, const SessionTitleOf& sessionTitleOf);

// Active items first; within each group by title in byte order.
void sortShells(std::vector<ProcessItem>& items);
// Active items first; within each group by title as `collator` orders them.
void sortSubagents(std::vector<ProcessItem>& items, const QCollator& collator);

} // namespace kestrune::ProcessItems
