// The sidebar's list patched for a few changed session rows: each row leaves its place and goes back
// where a rebuild of the whole list would put it, found by binary search among the lines of its
// section; only the section headers it leaves or joins change with it.
#include "UI/Shell/SidebarModel.hpp"

#include "App/SessionListModel.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <unordered_map>

namespace kestrune {

using namespace SidebarRules;

// The section a row is listed in: a state's (or a folder's) or Archived.
struct SidebarModel::Section {
    EntryKind kind = EntryKind::statusHeader;
    AgentRuntimeState state = AgentRuntimeState::idle;
    std::string path;

    std::string key() const {
        switch (kind) {
        case EntryKind::statusHeader:
            return "state:" + std::string(stateStyle(state).title);
        case EntryKind::workspaceHeader:
            return "workspace:" + path;
        default:
            return "archived";
        }
    }
    // Sections of states, then Archived.
    int rank() const {
        return kind == EntryKind::statusHeader ? stateRank(state)
                                               : static_cast<int>(statusSectionOrder.size());
    }
    bool operator==(const Section&) const = default;
};

namespace {

int headerRank(const SidebarEntry& header) {
    return header.kind == EntryKind::statusHeader ? stateRank(header.state)
                                                  : static_cast<int>(statusSectionOrder.size());
}

} // namespace

SidebarModel::Section SidebarModel::sectionOf(const DashboardRow& row) const {
    if (state_.groupByWorkspace) {
        // While searching, archived matches stay in their folders.
        if (row.archived && !state_.searching()) {
            return {.kind = EntryKind::archivedHeader};
        }
        return {.kind = EntryKind::workspaceHeader, .path = row.cwd};
    }
    if (row.archived) {
        return {.kind = EntryKind::archivedHeader};
    }
    return {.kind = EntryKind::statusHeader, .state = row.state};
}

bool SidebarModel::userCollapsed(const Section& section) const {
    switch (section.kind) {
    case EntryKind::statusHeader:
        return state_.collapsedStates.contains(section.state);
    case EntryKind::workspaceHeader:
        return state_.collapsedWorkspaces.contains(section.path);
    default:
        return state_.collapsedArchived;
    }
}

void SidebarModel::patchRows(std::vector<std::string> touched, std::vector<std::string> removed) {
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    const auto& rows = allRows();
    std::vector<const DashboardRow*> changed;
    for (const auto& id : touched) {
        const auto at =
            std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& row) { return row.id == id; });
        if (at != rows.end()) {
            changed.push_back(&*at);
        }
    }
    // Places in the app's list decide ties only, which real rows seldom have: counted on the first.
    std::unordered_map<std::string_view, int> places;
    const RowOrder order([&](const std::string& id) {
        if (places.empty()) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                places.emplace(rows[i].id, static_cast<int>(i));
            }
        }
        const auto found = places.find(id);
        return found == places.end() ? -1 : found->second;
    });
    const std::vector<RowChange> changes =
        layout_.updateRows(changed, removed, lowercased(state_.filter), order);

    const auto workspaceBefore = state_.currentWorkspace;
    updateCurrentWorkspace();
    if (patchNeedsRebuild(changes) ||
        (state_.groupByWorkspace && state_.currentWorkspace != workspaceBefore)) {
        rebuild();
        return;
    }
    // Lines of rows not yet placed are out of order: searches step over them.
    std::unordered_set<const DashboardRow*> pending;
    for (const auto& change : changes) {
        if (change.before) {
            pending.insert(change.before.get());
        }
    }
    const std::size_t oldCount = entries_.size();
    for (const auto& change : changes) {
        patchLine(change, pending, order);
        pending.erase(change.before.get());
    }
    if (entries_.size() != oldCount) {
        emit countChanged();
    }
}

// A row that joins or leaves a section of folders renames others (two folders of one name are
// spelled out); the shown row taking its section's hold along flips collapsed sections: both rebuilt.
bool SidebarModel::patchNeedsRebuild(const std::vector<RowChange>& changes) const {
    for (const auto& change : changes) {
        const bool listedBefore = change.before && change.matchedBefore;
        const bool listedAfter = change.after && change.matchedAfter;
        if (listedBefore && listedAfter && sectionOf(*change.before) == sectionOf(*change.after)) {
            continue;
        }
        if (!listedBefore && !listedAfter) {
            continue;
        }
        if (state_.groupByWorkspace) {
            return true;
        }
        const std::string& id = (change.after ? change.after : change.before)->id;
        if (!state_.searching() && state_.selectedId == id &&
            ((listedBefore && userCollapsed(sectionOf(*change.before))) ||
             (listedAfter && userCollapsed(sectionOf(*change.after))))) {
            return true;
        }
    }
    return false;
}

void SidebarModel::patchLine(const RowChange& change, const std::unordered_set<const DashboardRow*>& pending,
                             const RowOrder& order) {
    const bool listedBefore = change.before && change.matchedBefore;
    const bool listedAfter = change.after && change.matchedAfter;
    const auto lineOfRow = [&] {
        const auto at = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Line& each) { return each.entry->row == change.before; });
        return at == entries_.end() ? -1 : static_cast<int>(at - entries_.begin());
    };
    const bool sameSection =
        listedBefore && listedAfter && sectionOf(*change.before) == sectionOf(*change.after);
    if (listedBefore && !sameSection) {
        leaveSection(sectionOf(*change.before));
    }
    if (!listedAfter) {
        if (const int line = listedBefore ? lineOfRow() : -1; line >= 0) {
            removeLine(line);
        }
        return;
    }
    const Section section = sectionOf(*change.after);
    const int header = sameSection ? headerLine(section.key()) : enterSection(section, change.after->id);
    // Still listed: its line moves to its new place, in its section or another, and keeps its
    // delegate. Found after the headers changed, which may have added one above it.
    const int line = listedBefore ? lineOfRow() : -1;
    if (entries_[static_cast<std::size_t>(header)].entry->collapsed) {
        if (line >= 0) {
            removeLine(line);
        }
        return;
    }
    const int at = insertionLine(header + 1, sectionEnd(header), *change.after, pending, order);
    if (line < 0) {
        insertLine(at, rowEntry(change.after, section));
        return;
    }
    const int to = at > line ? at - 1 : at;
    moveRow(entries_, line, to);
    replaceLine(to, rowEntry(change.after, section));
}

// One row fewer in the section; its line, if shown, is left to the caller.
void SidebarModel::leaveSection(const Section& section) {
    const int header = headerLine(section.key());
    SidebarEntry entry = *entries_[static_cast<std::size_t>(header)].entry;
    if (--entry.count == 0) {
        removeLine(header);
    } else {
        replaceLine(header, std::move(entry));
    }
}

// One row more in the section, its header added if it had none: the header's line.
int SidebarModel::enterSection(const Section& section, const std::string& id) {
    int header = headerLine(section.key());
    if (header >= 0) {
        SidebarEntry entry = *entries_[static_cast<std::size_t>(header)].entry;
        ++entry.count;
        replaceLine(header, std::move(entry));
        return header;
    }
    // Sections of states come in a fixed order, Archived last.
    header = 0;
    while (header < static_cast<int>(entries_.size())) {
        const SidebarEntry& each = *entries_[static_cast<std::size_t>(header)].entry;
        if (each.kind != EntryKind::row && headerRank(each) > section.rank()) {
            break;
        }
        ++header;
    }
    SidebarEntry entry;
    entry.kind = section.kind;
    entry.key = section.key();
    entry.state = section.state;
    entry.title = section.kind == EntryKind::statusHeader ? std::string(stateStyle(section.state).title)
                                                          : std::string("Archived");
    entry.count = 1;
    entry.collapsed = !state_.searching() && userCollapsed(section) && state_.selectedId != id;
    insertLine(header, std::move(entry));
    return header;
}

SidebarEntry SidebarModel::rowEntry(const std::shared_ptr<const DashboardRow>& row,
                                    const Section& section) const {
    SidebarEntry entry;
    entry.kind = EntryKind::row;
    entry.key = "row:" + row->id;
    entry.row = row;
    entry.showWorkspace = !state_.groupByWorkspace || section.kind == EntryKind::archivedHeader;
    entry.isRenaming = state_.renamingId == row->id;
    return entry;
}

// The first line of [first, end) that sorts after `row`, stepping over the lines of rows still to
// be placed; every other line of the range is in order.
int SidebarModel::insertionLine(int first, int end, const DashboardRow& row,
                                const std::unordered_set<const DashboardRow*>& pending,
                                const RowOrder& order) const {
    const auto rowAt = [&](int line) { return entries_[static_cast<std::size_t>(line)].entry->row.get(); };
    while (first < end) {
        const int middle = first + (end - first) / 2;
        int probe = middle;
        while (probe < end && pending.contains(rowAt(probe))) {
            ++probe;
        }
        if (probe == end) {
            end = middle;
        } else if (order(*rowAt(probe), row)) {
            first = probe + 1;
        } else {
            end = middle;
        }
    }
    return first;
}

int SidebarModel::headerLine(const std::string& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SidebarEntry& entry = *entries_[i].entry;
        if (entry.kind != EntryKind::row && entry.key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The line after the last row of the section holding `line`.
int SidebarModel::sectionEnd(int line) const {
    std::size_t end = static_cast<std::size_t>(line) + 1;
    while (end < entries_.size() && entries_[end].entry->kind == EntryKind::row) {
        ++end;
    }
    return static_cast<int>(end);
}

void SidebarModel::insertLine(int at, SidebarEntry entry) {
    beginInsertRows({}, at, at);
    entries_.insert(entries_.begin() + at, Line{std::make_shared<const SidebarEntry>(std::move(entry))});
    endInsertRows();
}

void SidebarModel::removeLine(int at) {
    beginRemoveRows({}, at, at);
    entries_.erase(entries_.begin() + at);
    endRemoveRows();
}

void SidebarModel::replaceLine(int at, SidebarEntry entry) {
    Line line{std::make_shared<const SidebarEntry>(std::move(entry))};
    const bool same = entries_[static_cast<std::size_t>(at)] == line;
    entries_[static_cast<std::size_t>(at)] = std::move(line);
    if (!same) {
        emit dataChanged(index(at), index(at));
    }
}

} // namespace kestrune
