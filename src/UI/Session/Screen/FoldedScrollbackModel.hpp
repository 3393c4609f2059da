#pragma once

#include "App/KeyedListModel.hpp"
#include "App/ScrollbackModel.hpp"
#include "ScrollbackFolder.hpp"

#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

class FoldedScrollbackModel;

// The members of one verb group, one row each, with the entry roles and a writable `expanded`.
class FoldedMembersModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A folded group owns its members")

  public:
    FoldedMembersModel(FoldedScrollbackModel& owner, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void setExpanded(int row, bool expanded);

    void apply(const std::vector<SharedEntry>& members);
    const std::vector<SharedEntry>& members() const { return members_; }

  private:
    FoldedScrollbackModel& owner_;
    std::vector<SharedEntry> members_;
};

// The display items of the shown session, one row each by item id; the roles every scrollback card
// reads. A fold is applied as a diff by id and a tail patch as a changed row; a fold that keeps none
// of the rows (another session, the window moved to far cards) replaces them in one reset. The
// cards' fold state (`expanded`) is kept here by item id and, for group members, by entry id: a
// card starts as its entry says and follows its entry's changes, and a row rebuilt by the list
// finds it again.
class FoldedScrollbackModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The session screen owns its folded scrollback")

  public:
    enum Role {
        ItemIdRole = ScrollbackModel::ElapsedMsRole + 1,
        IsGroupRole,
        UserPromptIndexRole,
        ExpandedRole,
        GroupLabelRole,
        GroupRunningRole,
        GroupFailedRole,
        MembersRole,
        // The space above the row's card.
        SpacingBeforeRole,
    };
    Q_ENUM(Role)

    FoldedScrollbackModel(std::function<ScrollbackFolder::Source()> source, std::shared_ptr<Executor> main,
                          std::shared_ptr<Executor> workers, QObject* parent = nullptr);
    ~FoldedScrollbackModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void setExpanded(int row, bool expanded);

    ScrollbackFolder& folder() { return *folder_; }
    const std::vector<ScrollbackDisplayItem>& items() const { return items_; }
    // The position of a user entry among the user entries shown; -1 for anything else.
    int userPromptIndex(const std::string& entryId) const;

    bool memberExpanded(const std::string& entryId) const;
    void setMemberExpanded(const std::string& entryId, bool expanded);

  signals:
    // After a fold or a patch: the user prompts, the spacing and the pinned prompt may differ.
    void itemsChanged();

  private:
    struct Row {
        ScrollbackDisplayItem item;
        // Pointer-equal entries are equal without a look at their bodies.
        bool operator==(const Row& other) const;
    };

    void applyFold(const std::vector<ScrollbackDisplayItem>& items);
    void applyPatch(const std::vector<std::size_t>& rows);
    void replaceRows(std::vector<Row> rows);
    // `expanded` of an item shown first or changed: its start value, or what its change makes of it.
    void followExpansion(const ScrollbackDisplayItem* before, const ScrollbackDisplayItem& after);
    void followMemberExpansion(const SharedEntry* before, const SharedEntry& after);
    FoldedMembersModel* membersOf(const VerbGroup& group);
    void forgetGone();

    std::vector<Row> rows_;
    std::vector<ScrollbackDisplayItem> items_;
    std::unordered_map<std::string, bool> expanded_;
    std::unordered_map<std::string, bool> memberExpanded_;
    std::unordered_map<std::string, int> userPromptIndex_;
    std::map<std::string, FoldedMembersModel*> members_;
    std::unique_ptr<ScrollbackFolder> folder_;
};

} // namespace kestrune
