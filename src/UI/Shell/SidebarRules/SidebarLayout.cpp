/*
 * Turns session rows and the sidebar's view state into the ordered headers and rows the sidebar
 * shows. SidebarLayout keeps the listed rows sorted, with an index by id and the order of their
 * folders; setRows replaces them all, while updateRows moves just the changed ones and reports
 * them before and after. During a search, matches among the stored sessions are merged in, and a
 * listed row wins over its stored copy. The lines method groups what shownRows yields into
 * sections. Merging, binary search and patching all rely on the same sort orders, so these must
 * change together.
 */
#include "UI/Shell/SidebarRules/SidebarLayout.hpp"

#include "Support/Text.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

namespace kestrune::SidebarRules {

// Compares only the fields that count for the kind: row lines ignore title, count and the other
// header fields, headers ignore the row. Rows are compared by pointer first and by value only if
// the pointers differ, so a fresh copy of an unchanged row still compares equal.
bool SidebarEntry::operator==(const SidebarEntry& other) const {
    if (kind != other.kind || key != other.key) {
        return false;
    }
    if (kind == EntryKind::row) {
        const bool sameRow = row == other.row || (row && other.row && *row == *other.row);
        return sameRow && showWorkspace == other.showWorkspace && isRenaming == other.isRenaming;
    }
    return state == other.state && workspacePath == other.workspacePath && title == other.title &&
           count == other.count && collapsed == other.collapsed && current == other.current;
}

// Rows that sort equal fall back to their index, which is looked up only on such a tie. This gives
// the place a stable sort of the app's list would give, so a patched row lands where a rebuild
// puts it.
bool RowOrder::operator()(const DashboardRow& a, const DashboardRow& b) const {
    if (rowSortsBefore(a, b)) {
        return true;
    }
    return !rowSortsBefore(b, a) && indexOf_(a.id) < indexOf_(b.id);
}

namespace {

// The order of folder sections, ties by the paths' bytes.
auto folderSortsBefore(std::string_view home, const TextCompare& compare) {
    // The comparator keeps a view of `home` and a reference to `compare`, so both must outlive it.
    // With the tie on bytes, two paths are equivalent only if they are identical, which lets
    // addFolder detect duplicates and set_union drop them.
    return [home, &compare](const std::string& a, const std::string& b) {
        if (workspaceSortsBefore(a, b, home, compare)) {
            return true;
        }
        return !workspaceSortsBefore(b, a, home, compare) && a < b;
    };
}

} // namespace

// Builds both forms of the row's line ahead: index 0 without the workspace, index 1 with it.
// Sections then hand out these shared lines instead of making new ones each time. Both hold the
// same `row` pointer, by which patchLine later finds the line in the model.
LayoutRow::LayoutRow(const DashboardRow& from)
    : row(std::make_shared<const DashboardRow>(from)), texts(from), key("row:" + from.id) {
    for (const bool showWorkspace : {false, true}) {
        SidebarEntry line;
        line.key = key;
        line.row = row;
        line.showWorkspace = showWorkspace;
        lines[showWorkspace ? 1 : 0] = std::make_shared<const SidebarEntry>(std::move(line));
    }
}

std::vector<std::string> sectionOrderOfFolders(const std::vector<DashboardRow>& rows, std::string_view home,
                                               const TextCompare& compare) {
    // The set removes duplicates, since many rows can share a folder; its byte order is then
    // replaced by the section order.
    std::set<std::string> distinct;
    for (const DashboardRow& row : rows) {
        distinct.insert(row.cwd);
    }
    std::vector<std::string> folders(distinct.begin(), distinct.end());
    std::sort(folders.begin(), folders.end(), folderSortsBefore(home, compare));
    return folders;
}

// Prepares every stored row and its searchable texts once, so that a query only has to filter.
// Rows and folders are both sorted here, and StoredMatches keeps those orders because it only
// leaves things out. `home` and `compare` must be those of the layout that receives the matches,
// or mergeFolders would join two differently sorted lists.
StoredRowIndex::StoredRowIndex(const std::vector<DashboardRow>& stored, std::string_view home,
                               const TextCompare& compare)
    : folders(sectionOrderOfFolders(stored, home, compare)) {
    rows.reserve(stored.size());
    for (const DashboardRow& row : stored) {
        rows.push_back(std::make_shared<const LayoutRow>(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return rowSortsBefore(*a->row, *b->row); });
}

StoredMatches::StoredMatches(const StoredRowIndex& index, std::string query) : query(std::move(query)) {
    std::unordered_set<std::string_view> present;
    for (const auto& row : index.rows) {
        // Reads the member through `this`, because the parameter of the same name has already been
        // moved from.
        if (row->texts.matches(this->query)) {
            rows.push_back(row);
            present.insert(row->row->cwd);
        }
    }
    // Walking the index's folders, rather than the matched rows, keeps them in section order
    // without sorting again.
    for (const std::string& folder : index.folders) {
        if (present.contains(folder)) {
            folders.push_back(folder);
        }
    }
}

SidebarLayout::SidebarLayout(std::string home, TextCompare compare)
    : home_(std::move(home)), compare_(std::move(compare)) {}

// Replaces the listed rows but keeps the Item of each row that is unchanged, along with its
// prepared texts and lines. Any difference in the row's value makes a new Item, as those texts and
// lines were built from the old value.
void SidebarLayout::setRows(const std::vector<DashboardRow>& visibleRows) {
    std::unordered_map<std::string_view, std::unique_ptr<Item>*> previous;
    previous.reserve(ordered_.size());
    for (auto& item : ordered_) {
        previous.emplace(item->row->id, &item);
    }
    std::vector<std::unique_ptr<Item>> items;
    items.reserve(visibleRows.size());
    for (const auto& row : visibleRows) {
        // A reused Item leaves a null pointer behind in `previous`. Should an id occur twice, the
        // null check sends the second row to a new Item instead of dereferencing it.
        if (auto found = previous.find(row.id);
            found != previous.end() && *found->second && *(*found->second)->row == row) {
            items.push_back(std::move(*found->second));
        } else {
            items.push_back(std::make_unique<Item>(row));
        }
    }
    // Stable, so rows that sort equal keep the order of the app's list; RowOrder's index tie-break
    // reproduces this in updateRows.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return rowSortsBefore(*a->row, *b->row); });
    ordered_ = std::move(items);

    itemById_.clear();
    std::set<std::string> folders;
    for (const auto& item : ordered_) {
        itemById_.emplace(item->row->id, item.get());
        folders.insert(item->row->cwd);
    }
    if (!std::equal(folders.begin(), folders.end(), workspaceOrder_.begin(), workspaceOrder_.end()) ||
        folders.size() != workspaceOrder_.size()) {
        // Stable sorting from byte order leaves equal folders ordered by their bytes, just as
        // folderSortsBefore does, which the searches and merges of this list need.
        workspaceOrder_.assign(folders.begin(), folders.end());
        std::stable_sort(workspaceOrder_.begin(), workspaceOrder_.end(),
                         [&](const std::string& a, const std::string& b) {
                             return workspaceSortsBefore(a, b, home_, compare_);
                         });
    }
    mergeFolders();
}

// Swaps in the answer to a search, or none if null, and hands the former matches back, so the
// caller decides when that reference is let go.
std::shared_ptr<const StoredMatches>
SidebarLayout::setStoredMatches(std::shared_ptr<const StoredMatches> matches) {
    auto held = std::exchange(stored_, std::move(matches));
    mergeFolders();
    return held;
}

// Must run after any change to workspaceOrder_ or stored_. Both inputs are sorted alike, so the
// union stays in section order and a folder found in both appears once.
void SidebarLayout::mergeFolders() {
    mergedFolders_.clear();
    if (!stored_) {
        return;
    }
    mergedFolders_.reserve(workspaceOrder_.size() + stored_->folders.size());
    std::set_union(workspaceOrder_.begin(), workspaceOrder_.end(), stored_->folders.begin(),
                   stored_->folders.end(), std::back_inserter(mergedFolders_),
                   folderSortsBefore(home_, compare_));
}

// Merges the listed rows with the stored matches in one pass over two sorted lists. Listed rows A
// and C with stored match B come out as A, B, C. The pointers point into the layout and its
// matches, so they hold only until either changes.
std::vector<const SidebarLayout::Item*> SidebarLayout::shownRows(const SidebarViewState& state) const {
    const bool searching = state.searching();
    const std::string query = searching ? lowercased(state.filter) : std::string();
    std::vector<const Item*> shown;
    shown.reserve(ordered_.size() + (searching && stored_ ? stored_->rows.size() : 0));
    auto listed = ordered_.begin();
    const auto takeListedBefore = [&](const DashboardRow* row) {
        // Takes listed rows up to the first one that `row` sorts before, so a listed row precedes
        // a stored one that sorts equal. A null `row` takes all that remain. The iterator is
        // shared between calls, so each listed row is visited once.
        for (; listed != ordered_.end() && (!row || !rowSortsBefore(*row, *(*listed)->row)); ++listed) {
            if (!searching || (*listed)->texts.matches(query)) {
                shown.push_back(listed->get());
            }
        }
    };
    if (searching && stored_) {
        // Matches of an earlier query stand until the answer to this one comes: filtered again.
        const bool earlierQuery = stored_->query != query;
        for (const auto& item : stored_->rows) {
            // A session that is also listed is shown from the listed rows, never twice.
            if (itemById_.contains(item->row->id) || (earlierQuery && !item->texts.matches(query))) {
                continue;
            }
            takeListedBefore(item->row.get());
            shown.push_back(item.get());
        }
    }
    takeListedBefore(nullptr);
    return shown;
}

// Removes a row from the index and the sorted list and passes its ownership to the caller, or
// returns null for an unknown id. The folder order is left as it is; updateRows tidies it once all
// rows are placed.
std::unique_ptr<SidebarLayout::Item> SidebarLayout::takeOut(const std::string& id) {
    const auto found = itemById_.find(id);
    if (found == itemById_.end()) {
        return nullptr;
    }
    const auto at = std::find_if(ordered_.begin(), ordered_.end(),
                                 [item = found->second](const auto& each) { return each.get() == item; });
    itemById_.erase(found);
    std::unique_ptr<Item> item = std::move(*at);
    ordered_.erase(at);
    return item;
}

// Ties of the folder order fall to the paths' bytes, as the sorted set `setRows` starts from.
void SidebarLayout::addFolder(const std::string& path) {
    // Finds the first folder not sorting before `path`. If that is not `path` itself, the folder
    // is new and belongs exactly there.
    const auto at = std::lower_bound(workspaceOrder_.begin(), workspaceOrder_.end(), path,
                                     folderSortsBefore(home_, compare_));
    if (at == workspaceOrder_.end() || *at != path) {
        workspaceOrder_.insert(at, path);
    }
}

void SidebarLayout::dropFolderIfUnused(const std::string& path) {
    if (std::none_of(ordered_.begin(), ordered_.end(),
                     [&](const auto& item) { return item->row->cwd == path; })) {
        std::erase(workspaceOrder_, path);
    }
}

// `query` must already be in lower case, as shownRows makes its own, and `changed` may name an id
// only once: a second mention would find its Item already taken out and add another. Changes come
// back with removals first, then the changed rows in the order given. An unknown removed id yields
// no change, and a changed row not listed before has a null `before`.
std::vector<RowChange> SidebarLayout::updateRows(const std::vector<const DashboardRow*>& changed,
                                                 const std::vector<std::string>& removed,
                                                 std::string_view query, const RowOrder& order) {
    std::vector<RowChange> changes;
    std::vector<std::string> leftFolders;
    for (const auto& id : removed) {
        if (auto item = takeOut(id)) {
            leftFolders.push_back(item->row->cwd);
            changes.push_back({.before = item->row, .matchedBefore = item->texts.matches(query)});
        }
    }
    // Every changed row leaves first, so each goes back among rows that are all in order.
    std::vector<std::unique_ptr<Item>> placed;
    for (const DashboardRow* row : changed) {
        RowChange change;
        std::unique_ptr<Item> item = takeOut(row->id);
        if (item) {
            change.before = item->row;
            change.matchedBefore = item->texts.matches(query);
            if (item->row->cwd != row->cwd) {
                leftFolders.push_back(item->row->cwd);
            }
        }
        // An unchanged row goes back with its old Item, so `before` and `after` are then the same
        // pointer.
        if (!item || !(*item->row == *row)) {
            item = std::make_unique<Item>(*row);
        }
        change.after = item->row;
        change.matchedAfter = item->texts.matches(query);
        changes.push_back(std::move(change));
        placed.push_back(std::move(item));
    }
    for (auto& item : placed) {
        // Uses the caller's order with its tie-break, since rowSortsBefore alone would put a row
        // ahead of all those it ties with, not where setRows would have it.
        const auto at = std::lower_bound(
            ordered_.begin(), ordered_.end(), *item->row,
            [&](const auto& each, const DashboardRow& row) { return order(*each->row, row); });
        // The index and the folder are updated before the insert, because the move leaves `item`
        // null.
        itemById_.emplace(item->row->id, item.get());
        addFolder(item->row->cwd);
        ordered_.insert(at, std::move(item));
    }
    // Checked only after every row is placed, so a folder that one row left and another joined
    // stays.
    for (const auto& path : leftFolders) {
        dropFolderIfUnused(path);
    }
    mergeFolders();
    return changes;
}

// Looks among the listed rows by id, then walks the stored matches, so a listed row's current
// value wins. Returns null if neither has it; the pointer is good only while the layout keeps that
// row.
const DashboardRow* SidebarLayout::row(const std::string& id) const {
    if (const auto found = itemById_.find(id); found != itemById_.end()) {
        return found->second->row.get();
    }
    if (stored_) {
        for (const auto& item : stored_->rows) {
            if (item->row->id == id) {
                return item->row.get();
            }
        }
    }
    return nullptr;
}

// Compares two queries over the listed rows alone; stored matches play no part. With no rows
// listed the answer is true.
bool SidebarLayout::sameVisibleMatches(std::string_view a, std::string_view b) const {
    return std::all_of(ordered_.begin(), ordered_.end(),
                       [&](const auto& item) { return item->texts.matches(a) == item->texts.matches(b); });
}

// Copies the rows of one folder as its section would hold them: archived ones only while
// searching, since otherwise they are listed under Archived. A collapsed folder still gives all
// its rows.
std::vector<DashboardRow> SidebarLayout::workspaceRows(const std::string& path,
                                                       const SidebarViewState& state) const {
    std::vector<DashboardRow> rows;
    for (const Item* item : shownRows(state)) {
        if (item->row->cwd == path && (state.searching() || !item->row->archived)) {
            rows.push_back(*item->row);
        }
    }
    return rows;
}

// Adds a header and, unless collapsed, its rows; a section without rows gets no header either.
// Five rows in a section the user collapsed give one line with a count of 5, but six lines if one
// of them is the selected session or a search is on.
void SidebarLayout::appendSection(std::vector<std::shared_ptr<const SidebarEntry>>& out, SidebarEntry header,
                                  const std::vector<const Item*>& rows, bool userCollapsed,
                                  const SidebarViewState& state, bool showWorkspace) const {
    if (rows.empty()) {
        return;
    }
    const bool holdsOpenSession =
        state.selectedId && std::any_of(rows.begin(), rows.end(),
                                        [&](const Item* item) { return item->row->id == *state.selectedId; });
    header.count = static_cast<int>(rows.size());
    header.collapsed = !state.searching() && userCollapsed && !holdsOpenSession;
    // Copied out because the header is moved away on the next line.
    const bool collapsed = header.collapsed;
    out.push_back(std::make_shared<const SidebarEntry>(std::move(header)));
    if (collapsed) {
        return;
    }
    for (const Item* item : rows) {
        if (state.renamingId && *state.renamingId == item->row->id) {
            // The prepared line is shared and constant, so the renaming mark goes on a copy; rows
            // not being renamed keep the shared one.
            SidebarEntry entry = *item->lines[showWorkspace ? 1 : 0];
            entry.isRenaming = true;
            out.push_back(std::make_shared<const SidebarEntry>(std::move(entry)));
        } else {
            out.push_back(item->lines[showWorkspace ? 1 : 0]);
        }
    }
}

std::vector<SidebarEntry> SidebarLayout::entries(const SidebarViewState& state) const {
    std::vector<SidebarEntry> out;
    for (const auto& line : lines(state)) {
        out.push_back(*line);
    }
    return out;
}

// Builds the whole list from nothing. SidebarModel's patching produces the same lines piecemeal,
// so a change to keys, titles, section order or the collapse rule here has to be made there as
// well.
std::vector<std::shared_ptr<const SidebarEntry>> SidebarLayout::lines(const SidebarViewState& state) const {
    const bool searching = state.searching();
    const std::vector<const Item*> shown = shownRows(state);
    std::vector<const Item*> archived;
    std::vector<std::shared_ptr<const SidebarEntry>> out;
    out.reserve(shown.size() + 16);

    if (!state.groupByWorkspace) {
        std::array<std::vector<const Item*>, statusSectionOrder.size()> byState;
        for (const Item* item : shown) {
            (item->row->archived ? archived : byState[stateRank(item->row->state)]).push_back(item);
        }
        // Buckets are filled by stateRank and read by position in statusSectionOrder, so the two
        // must agree.
        for (std::size_t rank = 0; rank < statusSectionOrder.size(); ++rank) {
            const AgentRuntimeState state_ = statusSectionOrder[rank];
            SidebarEntry header;
            header.kind = EntryKind::statusHeader;
            header.key = "state:" + std::string(stateStyle(state_).title);
            header.state = state_;
            header.title = std::string(stateStyle(state_).title);
            appendSection(out, std::move(header), byState[rank], state.collapsedStates.contains(state_),
                          state, true);
        }
    } else {
        std::unordered_map<std::string, std::vector<const Item*>> byFolder;
        for (const Item* item : shown) {
            if (!searching && item->row->archived) {
                archived.push_back(item);
                continue;
            }
            byFolder[item->row->cwd].push_back(item);
        }
        std::vector<std::string> listed;
        // Stored matches can lie in folders that no listed row uses, so a search walks the merged
        // order. Folders with no shown row are passed over.
        for (const auto& path : searching&& stored_ ? mergedFolders_ : workspaceOrder_) {
            if (byFolder.contains(path)) {
                listed.push_back(path);
            }
        }
        // Counts names among the folders shown, not all known ones. If two of them share the short
        // name "app", both get their abbreviated path as title; with one gone, the other is plain
        // "app" again. This is why patchNeedsRebuild asks for a rebuild when a row joins or leaves
        // a folder section.
        std::unordered_map<std::string, int> shortNameCounts;
        for (const auto& path : listed) {
            ++shortNameCounts[workspaceShortName(path)];
        }
        for (const auto& path : listed) {
            SidebarEntry header;
            header.kind = EntryKind::workspaceHeader;
            header.key = "workspace:" + path;
            header.workspacePath = path;
            const std::string shortName = workspaceShortName(path);
            header.title = shortNameCounts[shortName] >= 2 ? abbreviatedPath(path, home_) : shortName;
            header.current = state.currentWorkspace && *state.currentWorkspace == path;
            appendSection(out, std::move(header), byFolder[path], state.collapsedWorkspaces.contains(path),
                          state, false);
        }
    }

    // Workspace grouping keeps archived matches in their folders while searching.
    if (!(state.groupByWorkspace && searching)) {
        SidebarEntry header;
        header.kind = EntryKind::archivedHeader;
        header.key = "archived";
        header.title = "Archived";
        appendSection(out, std::move(header), archived, state.collapsedArchived, state, true);
    }
    return out;
}

} // namespace kestrune::SidebarRules
