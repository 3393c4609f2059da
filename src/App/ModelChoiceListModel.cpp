/*
 * Serves model choices to views as a flat list: `apply` has `applyKeyed` edit `choices_` in place
 * and announce each change, and `rowCount` and `data` read that same vector.
 */
#include "App/ModelChoiceListModel.hpp"

namespace kestrune {

int ModelChoiceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(choices_.size());
}

QVariant ModelChoiceListModel::data(const QModelIndex& index, int role) const {
    // Must precede the subscript: an invalid index has row -1, which the cast would turn into a
    // huge offset.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ModelChoice& choice = choices_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(choice.id);
    case Qt::DisplayRole:
    case TitleRole:
        return QString::fromStdString(choice.title);
    case SubtitleRole:
        return QString::fromStdString(choice.subtitle);
    case IsDefaultRole:
        return choice.isDefault;
    case ContextWindowRole:
        // An absent context window reads as -1, so the role stays a number.
        return QVariant::fromValue<qint64>(choice.contextWindow.value_or(-1));
    case ApiBackendRole:
        return QString::fromStdString(choice.apiBackend.value_or(""));
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelChoiceListModel::roleNames() const {
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {IsDefaultRole, "isDefault"},
            {ContextWindowRole, "contextWindow"},
            {ApiBackendRole, "apiBackend"}};
}

void ModelChoiceListModel::apply(const std::vector<ModelChoice>& choices) {
    // A choice whose id stays but whose title differs keeps its row and gets `dataChanged`.
    applyKeyed(choices_, choices, [](const ModelChoice& choice) { return choice.id; });
}

} // namespace kestrune
