/*
 * Keeps the palette's rows in step with the typed draft. A new query is looked up in
 * `SlashCommandRegistry`; a result that differs replaces the rows in one model reset and sends the
 * highlight back to the first row. The keys then move that highlight, and `highlightedCommand`
 * gives the command under it.
 */
#include "SlashPaletteModel.hpp"

#include "Engine/Commands/SlashCommandRegistry.hpp"

#include <algorithm>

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
    // "/mo" looks up "mo", while "//mo" looks up "/mo".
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
    highlighted_ = 0;
    highlightMoved_ = false;
    emit highlightedChanged();
}

void SlashPaletteModel::moveHighlight(int step) {
    // Without rows the upper bound below would be -1, under the lower bound 0, which `std::clamp`
    // does not allow.
    if (commands_.empty()) {
        return;
    }
    const int next = std::clamp(highlighted_ + step, 0, count() - 1);
    // Set even when an end holds the highlight: with 3 rows and row 2 highlighted, Down clamps 3
    // back to 2 and sends no signal, yet counts as a move.
    highlightMoved_ = true;
    if (next != highlighted_) {
        highlighted_ = next;
        emit highlightedChanged();
    }
}

const SlashCommand* SlashPaletteModel::highlightedCommand() const {
    // Points into `commands_`, so it holds only until `setQuery` replaces the rows.
    return commands_.empty() ? nullptr : &commands_[std::size_t(highlighted_)];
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
