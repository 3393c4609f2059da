/*
 * Turns a plain list of entries into the rows a scrollback view shows. setEntries folds the
 * entries through ScrollbackDisplayItem, and each resulting row holds either one entry or a group
 * with a member model of its own. The row model answers the row's roles itself and hands the
 * others to ScrollbackModel::entryData, as the member model does, so a card reads the same roles
 * in the list and inside a group. Unfolding is kept in the models and not in the entries:
 * setEntries starts it afresh, while replaceEntry leaves it as it was.
 */
#pragma once

// A scripted stand-in for the scrollback list's row model: the display items of a list of entries,
// with the roles the cards read, for the card tests, the screenshots and the bench.
#include "App/QtText.hpp"
#include "App/ScrollbackModel.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "ScrollbackDisplay/CardExpansion.hpp"
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace kestrune::testkit {

// The entry roles are the shown scrollback's own; the row's roles follow them.
enum ScriptedRole {
    // Numbering starts one past ElapsedMsRole, which therefore has to stay the highest entry role.
    // A role added after it in ScrollbackModel would share its number with one of these.
    ExpandedRole = ScrollbackModel::ElapsedMsRole + 1,
    ItemIdRole,
    IsGroupRole,
    UserPromptIndexRole,
    GroupLabelRole,
    GroupRunningRole,
    GroupFailedRole,
    MembersRole,
};

inline QVariant entryRole(const ScrollbackEntry& entry, int role) {
    return ScrollbackModel::entryData(entry, role);
}

inline QHash<int, QByteArray> entryRoleNames() {
    QHash<int, QByteArray> names = ScrollbackModel::entryRoleNames();
    names.insert(ExpandedRole, "expanded");
    return names;
}

// The members of one group: their entry roles and a writable `expanded`.
class ScriptedMembers : public QAbstractListModel {
  public:
    explicit ScriptedMembers(const std::vector<SharedEntry>& members, QObject* parent)
        : QAbstractListModel(parent), members_(members) {
        // Fills expanded_ in step with members_, so that one row number indexes both. Neither list
        // changes its length afterwards.
        for (const SharedEntry& member : members_)
            expanded_.push_back(startsExpanded(*member));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(members_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Converted to bool because the flags are stored as char; the view would otherwise receive
        // a number.
        if (role == ExpandedRole)
            return bool(expanded_[std::size_t(index.row())]);
        return entryRole(*members_[std::size_t(index.row())], role);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != ExpandedRole)
            return false;
        expanded_[std::size_t(index.row())] = value.toBool();
        // Names the one role that changed, so a view need not reread the member's other data.
        emit dataChanged(index, index, {ExpandedRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    QHash<int, QByteArray> roleNames() const override { return entryRoleNames(); }

  private:
    std::vector<SharedEntry> members_;
    // Holds char since std::vector<bool> packs its values into bits and hands out proxies instead
    // of references.
    std::vector<char> expanded_;
};

// One row per display item of the entries given.
class ScriptedScrollbackRows : public QAbstractListModel {
  public:
    explicit ScriptedScrollbackRows(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setEntries(const std::vector<ScrollbackEntry>& entries) {
        // The reset spans both the clearing and the refilling, so a view never reads a half-built
        // list. Clearing also drops the rows' shares in their member models, so pointers read
        // earlier through MembersRole must not be used afterwards.
        beginResetModel();
        std::vector<SharedEntry> shared;
        for (const ScrollbackEntry& entry : entries)
            shared.push_back(std::make_shared<const ScrollbackEntry>(entry));
        rows_.clear();
        int prompts = 0;
        for (ScrollbackDisplayItem& item :
             ScrollbackDisplayItem::uniqued(ScrollbackDisplayItem::build(shared))) {
            Row row{std::move(item)};
            if (const ScrollbackEntry* entry = row.item.entry()) {
                row.expanded = startsExpanded(*entry);
                // Numbers only the user entries: user, assistant, user gives 0, -1 and 1.
                if (entry->kind == ScrollbackEntryKind::user)
                    row.userPromptIndex = prompts++;
            } else {
                // An item without an entry is a group. The member model gets no parent because the
                // shared pointer owns it, and a QObject parent would delete it a second time.
                row.members = std::make_shared<ScriptedMembers>(row.item.group()->members, nullptr);
            }
            rows_.push_back(std::move(row));
        }
        endResetModel();
    }
    // Adds a group row of the members given, whatever the folding would make of them.
    void appendGroup(VerbGroup group) {
        // First and last are the same index, one past the present end: with three rows, the new
        // one is announced as 3 to 3. This must happen before rows_ grows.
        beginInsertRows({}, int(rows_.size()), int(rows_.size()));
        Row row{ScrollbackDisplayItem{std::move(group)}};
        // Reads the members from the row, since `group` has already been moved from.
        row.members = std::make_shared<ScriptedMembers>(row.item.group()->members, nullptr);
        rows_.push_back(std::move(row));
        endInsertRows();
    }
    // Puts `entry` in place of the entry row with its id: one changed row, as a stream patch.
    void replaceEntry(const ScrollbackEntry& entry) {
        // Looks at entry rows only, so an entry inside a group is not replaced, and an unknown id
        // changes nothing. The row keeps its position, prompt index and unfolded state.
        for (std::size_t at = 0; at < rows_.size(); ++at) {
            if (const ScrollbackEntry* shown = rows_[at].item.entry(); shown && shown->id == entry.id) {
                rows_[at].item.content = std::make_shared<const ScrollbackEntry>(entry);
                // Without a list of roles, the signal tells views that any of the row's data may
                // have changed.
                emit dataChanged(index(int(at)), index(int(at)));
            }
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = rows_[std::size_t(index.row())];
        const VerbGroup* group = row.item.group();
        switch (role) {
        case ItemIdRole:
            return qtText(row.item.identity());
        case IsGroupRole:
            return group != nullptr;
        case UserPromptIndexRole:
            return row.userPromptIndex;
        case ExpandedRole:
            return row.expanded;
        case GroupLabelRole:
            return group ? qtText(group->label) : QString();
        case GroupRunningRole:
            return group && group->isRunning;
        case GroupFailedRole:
            return group && group->hasFailed;
        case MembersRole:
            // The row keeps ownership of the model; an entry row gives a null pointer here.
            return QVariant::fromValue<QObject*>(row.members.get());
        default:
            // A group has no single entry, so its entry roles are answered from a
            // default-constructed one rather than by dereferencing a null entry.
            return group ? entryRole(ScrollbackEntry{}, role) : entryRole(*row.item.entry(), role);
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != ExpandedRole)
            return false;
        // Serves entry rows and group rows alike; unfolding a member goes through the group's own
        // ScriptedMembers.
        rows_[std::size_t(index.row())].expanded = value.toBool();
        emit dataChanged(index, index, {ExpandedRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    QHash<int, QByteArray> roleNames() const override {
        // Starts from the shared names, which already include "expanded", and adds only the row's
        // own roles.
        QHash<int, QByteArray> names = entryRoleNames();
        names[ItemIdRole] = "itemId";
        names[IsGroupRole] = "isGroup";
        names[UserPromptIndexRole] = "userPromptIndex";
        names[GroupLabelRole] = "groupLabel";
        names[GroupRunningRole] = "groupRunning";
        names[GroupFailedRole] = "groupFailed";
        names[MembersRole] = "members";
        return names;
    }

  private:
    struct Row {
        ScrollbackDisplayItem item;
        // Stays -1 for a group and for any entry that is not a user prompt.
        int userPromptIndex = -1;
        bool expanded = false;
        // Set for group rows only.
        std::shared_ptr<ScriptedMembers> members;
    };
    std::vector<Row> rows_;
};

} // namespace kestrune::testkit
