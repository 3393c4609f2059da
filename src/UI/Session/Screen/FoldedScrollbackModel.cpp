/*
 * Presents the folder's display items as list rows and keeps the open or closed state of their
 * cards across updates. The folder reports either a whole fold, taken by applyFold, or a few
 * changed rows, taken by applyPatch. Both settle the expansion state and fill the nested members
 * models while the old rows still stand, then change the rows and end in itemsChanged. Views read
 * rows_, while items_ is the copy handed out and the one forgetGone prunes by. Fold state is keyed
 * by item identity, or by entry id inside groups, so it does not depend on row numbers.
 */
#include "FoldedScrollbackModel.hpp"

#include "App/QtText.hpp"
#include "ScrollbackDisplay/CardExpansion.hpp"
#include "SessionScreenRules.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace kestrune {

namespace {

// Null both for an item that is a single entry and for a group without that id. The pointer is
// borrowed from the item's shared entry, so use it before the item is replaced.
const ScrollbackEntry* memberWithId(const ScrollbackDisplayItem& item, const std::string& id) {
    if (const VerbGroup* group = item.group()) {
        for (const SharedEntry& member : group->members) {
            if (member->id == id) {
                return member.get();
            }
        }
    }
    return nullptr;
}

// The roles of a row whose value differs between two versions of its item; none (every role) when
// the row now shows another entry, another group or another kind of card.
std::optional<QList<int>> changedRoles(const ScrollbackDisplayItem& before,
                                       const ScrollbackDisplayItem& after) {
    using Entry = ScrollbackModel;
    using Folded = FoldedScrollbackModel;
    QList<int> roles;
    const auto note = [&roles](bool differs, std::initializer_list<int> changed) {
        if (differs) {
            roles.append(changed);
        }
    };
    const ScrollbackEntry* was = before.entry();
    const ScrollbackEntry* now = after.entry();
    if (was != nullptr && now != nullptr) {
        // The same shared entry on both sides leaves nothing to compare. The empty list returned
        // here means no role changed, which is the opposite of the nullopt below.
        if (was == now) {
            return roles;
        }
        if (was->id != now->id || was->kind != now->kind) {
            return std::nullopt;
        }
        note(was->title != now->title, {Entry::TitleRole});
        // The body also answers Qt::DisplayRole, so both roles are named together.
        note(was->body != now->body, {Entry::BodyRole, Qt::DisplayRole});
        note(was->isCollapsed != now->isCollapsed, {Entry::IsCollapsedRole});
        note(was->isStreaming != now->isStreaming, {Entry::IsStreamingRole});
        note(was->toolName != now->toolName, {Entry::ToolNameRole});
        note(was->toolCallId != now->toolCallId, {Entry::ToolCallIdRole});
        note(was->status != now->status, {Entry::StatusRole});
        note(was->createdAt != now->createdAt, {Entry::CreatedAtRole});
        note(was->subagentType != now->subagentType, {Entry::SubagentTypeRole});
        note(was->activityLine != now->activityLine, {Entry::ActivityLineRole});
        note(was->isBackground != now->isBackground, {Entry::IsBackgroundRole});
        note(was->elapsedMs != now->elapsedMs, {Entry::ElapsedMsRole});
        return roles;
    }
    const VerbGroup* group = before.group();
    const VerbGroup* next = after.group();
    // Also reached when a single card became a group or the reverse: one of the two pointers is
    // then null and the row counts as wholly new.
    if (group == nullptr || next == nullptr || group->id != next->id) {
        return std::nullopt;
    }
    // The members model is the same object, changed in place.
    note(group->label != next->label, {Folded::GroupLabelRole});
    note(group->isRunning != next->isRunning, {Folded::GroupRunningRole});
    note(group->hasFailed != next->hasFailed, {Folded::GroupFailedRole});
    return roles;
}

} // namespace

// --- FoldedMembersModel

FoldedMembersModel::FoldedMembersModel(FoldedScrollbackModel& owner, QObject* parent)
    : KeyedListModel(parent), owner_(owner) {}

int FoldedMembersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(members_.size());
}

QVariant FoldedMembersModel::data(const QModelIndex& index, int role) const {
    // Refuses invalid, out-of-range and nested indexes, which keeps the unchecked access to
    // members_ below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ScrollbackEntry& member = *members_[static_cast<std::size_t>(index.row())];
    // The fold state lives in the owner under the entry id, not in this row, so it outlasts a
    // rebuilt members list.
    if (role == FoldedScrollbackModel::ExpandedRole) {
        return owner_.memberExpanded(member.id);
    }
    return ScrollbackModel::entryData(member, role);
}

// Only the expanded role can be written, since everything else comes from the shared entries. The
// owner stores the value without a signal, so the change is announced here, for this list's row.
bool FoldedMembersModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != FoldedScrollbackModel::ExpandedRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return false;
    }
    owner_.setMemberExpanded(members_[static_cast<std::size_t>(index.row())]->id, value.toBool());
    emit dataChanged(index, index, {FoldedScrollbackModel::ExpandedRole});
    return true;
}

Qt::ItemFlags FoldedMembersModel::flags(const QModelIndex& index) const {
    return index.isValid() ? KeyedListModel::flags(index) | Qt::ItemIsEditable : KeyedListModel::flags(index);
}

QHash<int, QByteArray> FoldedMembersModel::roleNames() const {
    QHash<int, QByteArray> names = ScrollbackModel::entryRoleNames();
    names.insert(FoldedScrollbackModel::ExpandedRole, "expanded");
    return names;
}

// A row out of range yields an invalid index, which setData refuses, so a late call from a
// delegate changes nothing.
void FoldedMembersModel::setExpanded(int row, bool expanded) {
    setData(index(row), expanded, FoldedScrollbackModel::ExpandedRole);
}

// Old and new members are matched by entry id, so ids must be unique within a group.
void FoldedMembersModel::apply(const std::vector<SharedEntry>& members) {
    applyKeyed(members_, members, [](const SharedEntry& member) { return member->id; });
}

// --- FoldedScrollbackModel

bool FoldedScrollbackModel::Row::operator==(const Row& other) const {
    const ScrollbackEntry* mine = item.entry();
    const ScrollbackEntry* theirs = other.item.entry();
    // The null check matters: two groups both have a null entry here and would otherwise pass as
    // equal without their contents being compared.
    if (mine != nullptr && mine == theirs) {
        return true;
    }
    return item == other.item;
}

FoldedScrollbackModel::FoldedScrollbackModel(std::function<ScrollbackFolder::Source()> source,
                                             std::shared_ptr<Executor> main,
                                             std::shared_ptr<Executor> workers, QObject* parent)
    : KeyedListModel(parent) {
    ScrollbackFolder::Listener listener;
    // The listeners hold a bare `this`. folder_ is the last member declared and so the first
    // destroyed, before the rows and maps that these callbacks touch.
    listener.folded = [this](const std::vector<ScrollbackDisplayItem>& items) { applyFold(items); };
    listener.patched = [this](const std::vector<std::size_t>& rows) { applyPatch(rows); };
    folder_ = std::make_unique<ScrollbackFolder>(std::move(source), std::move(main), std::move(workers),
                                                 std::move(listener));
}

FoldedScrollbackModel::~FoldedScrollbackModel() = default;

int FoldedScrollbackModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FoldedScrollbackModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ScrollbackDisplayItem& item = rows_[static_cast<std::size_t>(index.row())].item;
    const std::string identity = item.identity();
    switch (role) {
    case ItemIdRole:
        return qtText(identity);
    case IsGroupRole:
        return item.group() != nullptr;
    case UserPromptIndexRole:
        // Groups have no entry and give -1, as do entries that are not user prompts.
        return item.entry() ? userPromptIndex(item.entry()->id) : -1;
    case ExpandedRole: {
        const auto found = expanded_.find(identity);
        return found != expanded_.end() && found->second;
    }
    case SpacingBeforeRole:
        // The space depends on the card above, so a change of neighbour alters this role even when
        // the row's own item stays the same. The first row passes null for its neighbour.
        return SessionScreenRules::spacingBetween(index.row() > 0 ? &rows_[index.row() - 1].item : nullptr,
                                                  item);
    default:
        break;
    }
    if (const ScrollbackEntry* entry = item.entry()) {
        // The roles from ItemIdRole upwards belong to this model. Those not answered by the switch
        // above concern groups only, so a single entry returns an empty value for them.
        return role < ItemIdRole ? ScrollbackModel::entryData(*entry, role) : QVariant();
    }
    // An item that holds no entry must hold a group; this dereference rests on it.
    const VerbGroup& group = *item.group();
    switch (role) {
    case GroupLabelRole:
        return qtText(group.label);
    case GroupRunningRole:
        return group.isRunning;
    case GroupFailedRole:
        return group.hasFailed;
    case MembersRole: {
        const auto found = members_.find(group.id);
        // Only looks the model up and never makes one: membersOf has to run for a group before its
        // row is shown, as applyFold and applyPatch see to. Handing it out as QObject* lets QML
        // use it as a model.
        return found == members_.end() ? QVariant() : QVariant::fromValue<QObject*>(found->second);
    }
    default:
        return {};
    }
}

bool FoldedScrollbackModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != ExpandedRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return false;
    }
    // Stored under the item's identity, so the choice follows the card when rows are inserted or
    // removed above it.
    expanded_[rows_[static_cast<std::size_t>(index.row())].item.identity()] = value.toBool();
    emit dataChanged(index, index, {ExpandedRole});
    return true;
}

Qt::ItemFlags FoldedScrollbackModel::flags(const QModelIndex& index) const {
    return index.isValid() ? KeyedListModel::flags(index) | Qt::ItemIsEditable : KeyedListModel::flags(index);
}

QHash<int, QByteArray> FoldedScrollbackModel::roleNames() const {
    QHash<int, QByteArray> names = ScrollbackModel::entryRoleNames();
    names.insert({{ItemIdRole, "itemId"},
                  {IsGroupRole, "isGroup"},
                  {UserPromptIndexRole, "userPromptIndex"},
                  {ExpandedRole, "expanded"},
                  {GroupLabelRole, "groupLabel"},
                  {GroupRunningRole, "groupRunning"},
                  {GroupFailedRole, "groupFailed"},
                  {MembersRole, "members"},
                  {SpacingBeforeRole, "spacingBefore"}});
    return names;
}

void FoldedScrollbackModel::setExpanded(int row, bool expanded) {
    setData(index(row), expanded, ExpandedRole);
}

int FoldedScrollbackModel::userPromptIndex(const std::string& entryId) const {
    const auto found = userPromptIndex_.find(entryId);
    return found == userPromptIndex_.end() ? -1 : found->second;
}

bool FoldedScrollbackModel::memberExpanded(const std::string& entryId) const {
    const auto found = memberExpanded_.find(entryId);
    return found != memberExpanded_.end() && found->second;
}

// Emits nothing; FoldedMembersModel::setData tells the view after calling it.
void FoldedScrollbackModel::setMemberExpanded(const std::string& entryId, bool expanded) {
    memberExpanded_[entryId] = expanded;
}

// Must run while the old row and the old map entries still exist, since it compares against
// `before` and looks up the state a card had elsewhere. A null `before` means the identity was not
// among the rows; a state already stored for it is then kept as it is. On return expanded_ holds
// an entry for the item.
void FoldedScrollbackModel::followExpansion(const ScrollbackDisplayItem* before,
                                            const ScrollbackDisplayItem& after) {
    const std::string identity = after.identity();
    if (const ScrollbackEntry* entry = after.entry()) {
        const auto found = expanded_.find(identity);
        if (found == expanded_.end()) {
            // A card that leaves a group keeps the fold it had there.
            const auto member = memberExpanded_.find(entry->id);
            expanded_.emplace(identity,
                              member != memberExpanded_.end() ? member->second : startsExpanded(*entry));
        } else if (before != nullptr && before->entry() != nullptr) {
            // The stored state goes in with both versions of the entry, so the rule can weigh the
            // user's choice against what changed.
            found->second = expandedAfterChange(*before->entry(), *entry, found->second);
        }
        return;
    }
    // A finished call joins a group under the group's identity: the card the user opened stays open,
    // and so does the group that now holds it.
    bool holdsAnOpenedCard = false;
    for (const SharedEntry& member : after.group()->members) {
        const ScrollbackEntry* old = before != nullptr ? memberWithId(*before, member->id) : nullptr;
        const auto found = memberExpanded_.find(member->id);
        if (found == memberExpanded_.end()) {
            // A single card's identity is "e:" plus its entry id, and this key must match it. Say
            // card t7 was opened on its own: "e:t7" is true, so member t7 starts open and
            // holdsAnOpenedCard opens the group as well.
            const auto single = expanded_.find("e:" + member->id);
            const bool opened = single != expanded_.end() && single->second;
            // A card shown on its own before hands over its state even if closed; startsExpanded
            // decides only for a member with no stored state at all.
            memberExpanded_.emplace(member->id, single != expanded_.end() ? opened : startsExpanded(*member));
            holdsAnOpenedCard = holdsAnOpenedCard || opened;
        } else if (old != nullptr) {
            found->second = expandedAfterChange(*old, *member, found->second);
        }
    }
    // A new group starts open only if it took in an opened card. A known group can be opened by
    // such a card but is never closed here, so the user's choice to keep it open stands.
    const auto [group, added] = expanded_.try_emplace(identity, holdsAnOpenedCard);
    if (!added && holdsAnOpenedCard) {
        group->second = true;
    }
}

// One model per group id, reused on later updates, so a view bound to it sees its rows change
// instead of getting a new model. The QObject parent owns it; the map holds a plain pointer.
FoldedMembersModel* FoldedScrollbackModel::membersOf(const VerbGroup& group) {
    auto [at, added] = members_.try_emplace(group.id, nullptr);
    if (added) {
        at->second = new FoldedMembersModel(*this, this);
    }
    at->second->apply(group.members);
    return at->second;
}

void FoldedScrollbackModel::applyFold(const std::vector<ScrollbackDisplayItem>& items) {
    // These pointers reach into rows_, so they serve only until the rows are replaced or diffed
    // below; after that just the keys may be used.
    std::unordered_map<std::string, const ScrollbackDisplayItem*> previous;
    for (const Row& row : rows_) {
        previous.emplace(row.item.identity(), &row.item);
    }
    userPromptIndex_.clear();
    std::vector<Row> wanted;
    wanted.reserve(items.size());
    for (const ScrollbackDisplayItem& item : items) {
        const auto found = previous.find(item.identity());
        followExpansion(found == previous.end() ? nullptr : found->second, item);
        if (const ScrollbackEntry* entry = item.entry(); entry && entry->kind == ScrollbackEntryKind::user) {
            // The map's size before the insertion is the next position: the first user entry gets
            // 0, the second 1. An id met twice keeps its first number and uses up no other.
            userPromptIndex_.try_emplace(entry->id, static_cast<int>(userPromptIndex_.size()));
        }
        if (const VerbGroup* group = item.group()) {
            // Filled before the row is announced, so a delegate that asks for MembersRole at once
            // finds its model.
            membersOf(*group);
        }
        wanted.push_back({item});
    }
    // Has to precede both ways out, because forgetGone decides from items_ what is still shown.
    items_ = items;
    const bool keepsARow = std::any_of(
        wanted.begin(), wanted.end(), [&](const Row& row) { return previous.contains(row.item.identity()); });
    // A first fill has no rows to drop and takes the diff. A fold down to no items takes the
    // reset, as any_of over nothing is false.
    if (!rows_.empty() && !keepsARow) {
        replaceRows(std::move(wanted));
        return;
    }
    // Remembers each row's upper neighbour before the diff overwrites it. With A, B, C turning
    // into A, C, the map says C stood below B; it now stands below A, so its spacing is announced.
    // Rows that are new, or were first before, are missing from the map and are announced too.
    std::unordered_map<std::string, std::string> above;
    for (std::size_t row = 1; row < rows_.size(); ++row) {
        above.emplace(rows_[row].item.identity(), rows_[row - 1].item.identity());
    }
    applyKeyed(rows_, wanted, [](const Row& row) { return row.item.identity(); });
    // A row whose neighbour above changed may sit at another distance from it.
    for (std::size_t row = 1; row < rows_.size(); ++row) {
        const auto found = above.find(rows_[row].item.identity());
        if (found == above.end() || found->second != rows_[row - 1].item.identity()) {
            const QModelIndex at = index(static_cast<int>(row));
            emit dataChanged(at, at, {SpacingBeforeRole});
        }
    }
    // Comes last because followExpansion needs the state of cards that just moved into or out of a
    // group.
    forgetGone();
    emit itemsChanged();
}

// Every row goes and others come in one step: a list told of thousands of rows removed, then of
// thousands inserted, would stand for a moment with none (and its end in view), then reckon where rows
// it never laid out lie. Replaced, it starts afresh at its first row.
void FoldedScrollbackModel::replaceRows(std::vector<Row> rows) {
    // A reset goes past the diff, so the change of count has to be noticed and signalled here.
    const std::size_t before = rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (rows_.size() != before) {
        emit countChanged();
    }
    forgetGone();
    emit itemsChanged();
}

void FoldedScrollbackModel::applyPatch(const std::vector<std::size_t>& changed) {
    const std::vector<ScrollbackDisplayItem>& items = folder_->items();
    // The rows are the folder's items by position: a patch that does not fit them is a whole fold.
    if (items.size() != rows_.size() ||
        std::any_of(changed.begin(), changed.end(), [&](std::size_t row) { return row >= rows_.size(); })) {
        applyFold(items);
        return;
    }
    // A patch changes rows in place: only those are copied, not every item of a long session.
    if (items.size() == items_.size()) {
        // Both lists match the folder's by position at this point, so copying by row number is
        // sound.
        for (std::size_t row : changed) {
            items_[row] = items[row];
        }
    } else {
        items_ = items;
    }
    for (std::size_t row : changed) {
        const ScrollbackDisplayItem& item = items_[row];
        const std::string identity = item.identity();
        // Read before followExpansion, which may insert or change this very state; the comparison
        // further down needs the old value.
        const auto expandedBefore = expanded_.find(identity);
        const bool expandedKnown = expandedBefore != expanded_.end();
        const bool wasExpanded = expandedKnown && expandedBefore->second;
        // rows_ still holds the old item here. This call and changedRoles both compare against it,
        // so the assignment to the row must stay below them.
        followExpansion(&rows_[row].item, item);
        if (const VerbGroup* group = item.group()) {
            membersOf(*group);
        }
        const std::optional<QList<int>> roles = changedRoles(rows_[row].item, item);
        rows_[row].item = item;
        const QModelIndex at = index(static_cast<int>(row));
        if (!roles) {
            // Without a role list Qt takes every role as changed, which suits a row that now shows
            // something else.
            emit dataChanged(at, at);
            // The card below may now sit at another distance from this one.
            if (row + 1 < rows_.size()) {
                const QModelIndex below = index(static_cast<int>(row + 1));
                emit dataChanged(below, below, {SpacingBeforeRole});
            }
            continue;
        }
        QList<int> announced = *roles;
        // The stored state can change although no field named by changedRoles tells of it, so it
        // is compared by itself. at() cannot miss, since followExpansion has just made sure of the
        // key.
        if (!expandedKnown || expanded_.at(identity) != wasExpanded) {
            announced.append(ExpandedRole);
        }
        // Every binding of a card reads its roles again on a change of any: a streaming delta
        // names the body alone.
        if (!announced.isEmpty()) {
            // An empty role list would tell Qt that all roles changed, hence the check above. Text
            // streamed into an open card thus names BodyRole and DisplayRole alone.
            emit dataChanged(at, at, announced);
        }
    }
    emit itemsChanged();
}

// Drops the state of everything no longer in items_, which keeps the maps from growing with each
// session shown. It runs after folds, not after patches, so a patch leaves old keys in place until
// the next fold. Cards that come back later start afresh.
void FoldedScrollbackModel::forgetGone() {
    std::unordered_set<std::string> identities;
    std::unordered_set<std::string> memberIds;
    for (const ScrollbackDisplayItem& item : items_) {
        identities.insert(item.identity());
        if (const VerbGroup* group = item.group()) {
            for (const SharedEntry& member : group->members) {
                memberIds.insert(member->id);
            }
        }
    }
    std::erase_if(expanded_, [&](const auto& kept) { return !identities.contains(kept.first); });
    std::erase_if(memberExpanded_, [&](const auto& kept) { return !memberIds.contains(kept.first); });
    for (auto at = members_.begin(); at != members_.end();) {
        // The key is a group id but is sought among item identities, so for groups the two must
        // remain the same text.
        if (identities.contains(at->first)) {
            ++at;
        } else {
            at->second->deleteLater(); // a delegate may still hold it until its row goes
            at = members_.erase(at);
        }
    }
}

} // namespace kestrune
