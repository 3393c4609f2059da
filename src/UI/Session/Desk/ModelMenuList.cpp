/*
 * Holds the offered models and builds the menu's rows from them while the menu is open.
 * `setChoices` prepares a match text and a position by id for each choice; changes of the list,
 * current model, filter or open state then go through `rebuild`, which lets `ModelMenuRules` pick
 * and order the rows. A row stores only a position, which `choiceOf` turns back into a choice.
 */
#include "ModelMenuList.hpp"

#include "App/QtText.hpp"
#include "UI/Session/Desk/SessionToolbarRules.hpp"

namespace kestrune {

ModelMenuList::ModelMenuList(QObject* parent) : QAbstractListModel(parent) {}

int ModelMenuList::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return static_cast<int>(rows_.size()) + (noteRow_ ? 1 : 0);
}

// Positions past the list mean the unlisted current model, so `extra_` must be set for them.
// `rebuild` keeps to this by counting that extra position only when `extra_` has a value.
const ModelChoice& ModelMenuList::choiceOf(std::size_t position) const {
    return position < choices_.size() ? choices_[position] : *extra_;
}

QVariant ModelMenuList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    // `checkIndex` has already bounded the row by `rowCount`, so one past the choices can only be
    // the note's.
    if (row == rows_.size()) {
        switch (role) {
        case TitleRole:
        case Qt::DisplayRole:
            return qtText(note_);
        case IdRole:
            return QString();
        case CurrentRole:
        case ChoosableRole:
            return false;
        default:
            return {};
        }
    }
    const ModelChoice& choice = choiceOf(rows_[row].choice);
    switch (role) {
    case IdRole:
        return qtText(choice.id);
    case TitleRole:
    case Qt::DisplayRole:
        return qtText(choice.title);
    case CurrentRole:
        return choice.id == currentId_;
    case ChoosableRole:
        return true;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelMenuList::roleNames() const {
    return {
        {IdRole, "modelId"}, {TitleRole, "title"}, {CurrentRole, "isCurrent"}, {ChoosableRole, "choosable"}};
}

QString ModelMenuList::idAt(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size()
               ? qtText(choiceOf(rows_[static_cast<std::size_t>(row)].choice).id)
               : QString();
}

void ModelMenuList::setChoices(std::vector<ModelChoice> choices, std::string note) {
    if (choices == choices_ && note == note_) {
        return;
    }
    // Read before the list is replaced: going from 15 to 16 models emits the change, going from 16
    // to 400 does not.
    const bool wasLong = isLongList();
    choices_ = std::move(choices);
    note_ = std::move(note);
    // Both are indexed by position in `choices_` and must be refilled with it. Match texts are
    // made once per list, so typing in the filter does not lower-case every model again.
    matchTexts_.clear();
    matchTexts_.reserve(choices_.size());
    positions_.clear();
    positions_.reserve(choices_.size());
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        matchTexts_.push_back(ModelMenuRules::matchText(choices_[i]));
        positions_.emplace(choices_[i].id, i); // a list naming an id twice: its first row is the current
    }
    if (wasLong != isLongList()) {
        emit longListChanged();
    }
    rebuild();
}

void ModelMenuList::setCurrent(const std::string& id, bool offerUnlisted) {
    if (id == currentId_ && offerUnlisted == offerUnlisted_) {
        return;
    }
    currentId_ = id;
    offerUnlisted_ = offerUnlisted;
    rebuild();
}

const ModelChoice* ModelMenuList::find(const std::string& id) const {
    const auto found = positions_.find(id);
    // Points into `choices_`, so it holds only until the next `setChoices`.
    return found != positions_.end() ? &choices_[found->second] : nullptr;
}

void ModelMenuList::setOpen(bool open) {
    if (open == open_) {
        return;
    }
    open_ = open;
    // Cleared directly and not through `setFilterText`, so that closing rebuilds once.
    // `openChanged` comes last, when the rows already fit the new state.
    if (!open_ && !filterText_.isEmpty()) {
        filterText_.clear();
        emit filterTextChanged();
    }
    rebuild();
    emit openChanged();
}

void ModelMenuList::setFilterText(const QString& text) {
    if (text == filterText_) {
        return;
    }
    filterText_ = text;
    emit filterTextChanged();
    rebuild();
}

int ModelMenuList::currentRow() const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (choiceOf(rows_[row].choice).id == currentId_) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

std::optional<ModelChoice> ModelMenuList::unlistedCurrent() const {
    // A note stands in for the list, so no extra row joins it; a listed model needs none.
    if (!offerUnlisted_ || !note_.empty() || currentId_.empty() || positions_.contains(currentId_)) {
        return std::nullopt;
    }
    return SessionToolbarRules::unlistedChoice(currentId_);
}

void ModelMenuList::rebuild() {
    // The closing call itself still gets past this while rows or a note remain, and empties them
    // below.
    if (!open_ && rows_.empty() && !noteRow_) {
        return; // closed, it holds nothing to take back
    }
    beginResetModel();
    rows_.clear();
    extra_.reset();
    noteRow_ = open_ && !note_.empty();
    if (open_) {
        extra_ = unlistedCurrent();
        // Kept in a field because `textOf` hands out views that need a living string.
        extraText_ = extra_ ? ModelMenuRules::matchText(*extra_) : std::string();
        const std::size_t listed = choices_.size();
        // The stated return type matters: a deduced one would be a copied string, and the view
        // made from it would dangle.
        const auto textOf = [&](std::size_t position) -> std::string_view {
            return position < listed ? matchTexts_[position] : extraText_;
        };
        std::vector<std::size_t> recent;
        // Asked on each rebuild while open, filter changes included. Calling an unset
        // `std::function` would throw, hence the empty list. Ids the list lacks are skipped.
        for (const std::string& id : recentIds_ ? recentIds_() : std::vector<std::string>{}) {
            if (const auto found = positions_.find(id); found != positions_.end()) {
                recent.push_back(found->second);
            }
        }
        const auto current = positions_.find(currentId_);
        // The unlisted model takes the position just past the list: with 20 listed, the count is
        // 21 and 20 is passed as the current one.
        rows_ = ModelMenuRules::shownRows(listed + (extra_ ? 1 : 0), textOf,
                                          extra_                        ? listed
                                          : current != positions_.end() ? current->second
                                                                        : ModelMenuRules::notListed,
                                          recent, filterText_.toStdString());
    }
    endResetModel();
    emit rowsChanged();
}

} // namespace kestrune
