#pragma once

#include "Engine/Publishing/DashboardFields.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/SessionSummary.hpp"

#include <string>
#include <vector>

namespace kestrune {

// The rows of the session list: how each is built and the one order they are kept in.
namespace SessionRows {

// Pinned first; then by state (needs input, working, completed, blocked, idle, inactive, failed); then
// the newest first.
bool precedes(const DashboardRow& a, const DashboardRow& b);
// Stable: rows equal in all three keys keep their order.
void sort(std::vector<DashboardRow>& rows);

// A stored session that is not live: inactive, "Viewing history", dated by its last activity.
DashboardRow fromSummary(const SessionSummary& summary);
// A live session under `id`. `listed`: its summary was among the stored ones listed, and the row is
// dated by the last activity; a live session the listing left out is dated by its summary's update.
DashboardRow fromFields(const std::string& id, const DashboardFields& fields, bool listed = true);

// What changed from `before` to `after`: the rows of `after` that are new or differ, and the ids of
// `before` that `after` no longer has.
struct Difference {
    std::vector<DashboardRow> changed;
    std::vector<std::string> removedIds;
};
Difference difference(const std::vector<DashboardRow>& before, const std::vector<DashboardRow>& after);

} // namespace SessionRows

// The rows as the manager announces them: at bootstrap the cached rows as soon as they are read
// (`fromCache`, every row counted as changed), then after each refresh from disk what it changed.
struct RowsAnnouncement {
    bool fromCache = false;
    // Every row, in row order.
    std::vector<DashboardRow> rows;
    SessionRows::Difference difference;
};

} // namespace kestrune
