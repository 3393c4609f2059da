#include "SlashPaletteModel.hpp"

#include "Engine/Commands/SlashCommandRegistry.hpp"

namespace kestrune {

SlashPaletteModel::SlashPaletteModel(QObject* parent) : QAbstractListModel(parent) {
    commands_ = SlashCommandRegistry::matches("");
}

void SlashPaletteModel::setQuery(const QString& query) {
    if (query == query_) {
        return;
    }
    query_ = query;
    emit queryChanged();
    const QString word = query.startsWith(QLatin1Char('/')) ? query.mid(1) : query;
    std::vector<SlashCommand> next = SlashCommandRegistry::matches(word.toStdString());
    if (next == commands_) {
        return;
    }
    const bool countChanges = next.size() != commands_.size();
    beginResetModel();
    commands_ = std::move(next);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

int SlashPaletteModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant SlashPaletteModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const SlashCommand& command = commands_[std::size_t(index.row())];
    switch (role) {
    case NameRole:
        return QString::fromStdString(command.name);
    case SummaryRole:
        return QString::fromStdString(command.summary);
    case ArgumentHintRole:
        return QString::fromStdString(command.argumentHint.value_or(""));
    default:
        return {};
    }
}

QHash<int, QByteArray> SlashPaletteModel::roleNames() const {
    return {{NameRole, "name"}, {SummaryRole, "summary"}, {ArgumentHintRole, "argumentHint"}};
}

} // namespace kestrune
