/*
 * Arranges a flat list of processes into groups by session and words the counts shown for them.
 * `groups` places each item by its session key, sorts the items within each group, then sorts the
 * groups; `groupCount` uses the same key, so both agree on how many groups there are. The filters
 * and texts rest on `isLive`, and the header texts give the total only when nothing is live. Title
 * order comes from the caller's `compare`, and no state is kept between calls.
 */
#include "ProcessGrouping.hpp"

#include "ProcessStatus.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace kestrune::ProcessRules {

namespace {

// Returns copies in their incoming order, so the lists built on it need no sorting to stay stable.
template <class Keep> std::vector<ProcessItem> filtered(const std::vector<ProcessItem>& items, Keep keep) {
    std::vector<ProcessItem> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept), keep);
    return kept;
}

bool isSubagent(const ProcessItem& item) {
    return item.kind == ProcessItem::Kind::subagent;
}

// Items without a session id share one key and so end up in one group. `groups` and `groupCount`
// must both take their key from here, or their numbers would drift apart.
std::string keyOf(const ProcessItem& item) {
    return item.sessionId.empty() ? std::string(unknownSessionKey) : item.sessionId;
}

std::size_t liveCount(const std::vector<ProcessItem>& items) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), isLive));
}

std::string count(std::size_t n) {
    return std::to_string(n);
}

} // namespace

std::vector<ProcessItem> nonSubagentItems(const std::vector<ProcessItem>& items) {
    return filtered(items, [](const ProcessItem& item) { return !isSubagent(item); });
}

std::vector<ProcessItem> subagents(const std::vector<ProcessItem>& items) {
    return filtered(items, isSubagent);
}

std::vector<ProcessItem> liveSubagents(const std::vector<ProcessItem>& items) {
    return filtered(items, [](const ProcessItem& item) { return isSubagent(item) && isLive(item); });
}

// The exact complement of `liveSubagents`: a subagent is in one of the two lists and never in
// both.
std::vector<ProcessItem> finishedSubagents(const std::vector<ProcessItem>& items) {
    return filtered(items, [](const ProcessItem& item) { return isSubagent(item) && !isLive(item); });
}

bool itemSortsBefore(const ProcessItem& a, const ProcessItem& b, const TitleCompare& compare) {
    const bool aLive = isLive(a);
    if (aLive != isLive(b)) {
        return aLive;
    }
    // `compare` gives a negative, zero or positive number. Equal titles return false both ways,
    // which the stable sort reads as a tie and leaves in incoming order.
    return compare(a.title, b.title) < 0;
}

// The keys apply in turn: current session, any live item, title. The current session therefore
// leads even when all its processes are finished and another chat still has live ones.
bool groupSortsBefore(const SessionProcessGroup& a, const SessionProcessGroup& b,
                      const TitleCompare& compare) {
    if (a.isCurrent != b.isCurrent) {
        return a.isCurrent;
    }
    const bool aLive = std::any_of(a.items.begin(), a.items.end(), isLive);
    if (aLive != std::any_of(b.items.begin(), b.items.end(), isLive)) {
        return aLive;
    }
    return compare(a.title, b.title) < 0;
}

std::vector<SessionProcessGroup> groups(const std::vector<ProcessItem>& items,
                                        const std::optional<std::string>& selectedSessionId,
                                        const TitleCompare& compare) {
    std::vector<SessionProcessGroup> result;
    // Holds positions rather than pointers, because `result` may move its groups in memory as it
    // grows.
    std::map<std::string, std::size_t> indexOfKey;
    for (const ProcessItem& item : items) {
        const std::string key = keyOf(item);
        // The size before the push is the new group's position. For sessions A, B, A the first two
        // get 0 and 1, and the third item finds 0 and joins A.
        auto [found, added] = indexOfKey.try_emplace(key, result.size());
        if (added) {
            SessionProcessGroup group;
            group.id = key;
            if (key == unknownSessionKey) {
                group.title = "Unknown session";
            } else {
                // The title comes from the first item seen for the session; later items with
                // another title do not change it. A blank one counts as untitled.
                const std::string title = trimmed(item.sessionTitle);
                group.title = title.empty() ? "Untitled session" : title;
            }
            // The group for unknown sessions is never current, even if the selected id equals its
            // key.
            group.isCurrent = key != unknownSessionKey && selectedSessionId && key == *selectedSessionId;
            result.push_back(std::move(group));
        }
        result[found->second].items.push_back(item);
    }
    for (SessionProcessGroup& group : result) {
        std::stable_sort(
            group.items.begin(), group.items.end(),
            [&](const ProcessItem& a, const ProcessItem& b) { return itemSortsBefore(a, b, compare); });
    }
    // Has to wait until every item is placed, since reordering the groups would make the positions
    // in `indexOfKey` wrong.
    std::stable_sort(result.begin(), result.end(),
                     [&](const SessionProcessGroup& a, const SessionProcessGroup& b) {
                         return groupSortsBefore(a, b, compare);
                     });
    return result;
}

std::size_t groupCount(const std::vector<ProcessItem>& items) {
    std::unordered_set<std::string> keys;
    for (const ProcessItem& item : items) {
        keys.insert(keyOf(item));
    }
    return keys.size();
}

// Five items with three live give "3 live · 2 chats" for two groups and "3 live" for one; with
// none live they give "5". The group count is the caller's and is not checked against `items`.
std::string headerCountText(const std::vector<ProcessItem>& items, std::size_t groupCount) {
    const std::size_t live = liveCount(items);
    if (live == 0) {
        return count(items.size());
    }
    if (groupCount < 2) {
        return count(live) + " live";
    }
    return count(live) + " live · " + count(groupCount) + " chats";
}

std::string headerCountAccessibleLabel(const std::vector<ProcessItem>& items, std::size_t groupCount) {
    const std::size_t live = liveCount(items);
    if (live == 0) {
        return count(items.size()) + " processes";
    }
    // A group count of 0 is raised to 1, so live processes are never announced as being in no
    // chat.
    return count(live) + " live processes across " + count(std::max<std::size_t>(groupCount, 1)) + " chats";
}

std::string groupCountText(const SessionProcessGroup& group) {
    const std::size_t live = liveCount(group.items);
    return live == 0 ? count(group.items.size()) : count(live) + " live";
}

// Names the live count even when it is zero, where `groupCountText` switches to the total: four
// finished items read "0 live" here and "4" there.
std::string groupAccessibleLabel(const SessionProcessGroup& group) {
    return group.title + ", " + count(liveCount(group.items)) + " live";
}

// Running subagents hide the finished ones: one live of three gives "1 subagent running", none
// live of three gives "3 subagents", and an empty list gives "0 subagents".
std::string subagentSummary(const std::vector<ProcessItem>& items) {
    const std::vector<ProcessItem> all = subagents(items);
    const std::size_t live = liveCount(all);
    if (live == 1) {
        return "1 subagent running";
    }
    if (live > 1) {
        return count(live) + " subagents running";
    }
    return all.size() == 1 ? "1 subagent" : count(all.size()) + " subagents";
}

std::string finishedSubagentSummary(const std::vector<ProcessItem>& items) {
    const std::vector<ProcessItem> finished = finishedSubagents(items);
    std::size_t done = 0;
    std::size_t failed = 0;
    for (const ProcessItem& item : finished) {
        const StatusClass status = statusClass(item.status);
        done += status == StatusClass::done ? 1 : 0;
        failed += status == StatusClass::failed ? 1 : 0;
    }
    // Whatever finished as neither done nor failed counts as stopped. An item raises at most one
    // of the two counters, so the subtraction cannot wrap below zero. Five finished, two done and
    // one failed, give "2 done · 1 failed · 2 stopped".
    const std::size_t stopped = finished.size() - done - failed;
    std::vector<std::string> parts;
    if (done > 0) {
        parts.push_back(count(done) + " done");
    }
    if (failed > 0) {
        parts.push_back(count(failed) + " failed");
    }
    if (stopped > 0) {
        parts.push_back(count(stopped) + " stopped");
    }
    // The parts are empty only when no subagent has finished, so the fallback reads "0 finished".
    return parts.empty() ? count(finished.size()) + " finished" : joined(parts, " · ");
}

// While the finished items show, the label names the action and ignores the count; otherwise it
// tells how many are hidden, such as "4 finished".
std::string hideFinishedLabel(bool showingFinished, std::size_t finishedCount) {
    return showingFinished ? "Hide finished" : count(finishedCount) + " finished";
}

} // namespace kestrune::ProcessRules
