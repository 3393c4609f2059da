/*
 * Keeps the session rows and shows them to Qt views as a flat list. Changes come in as a whole
 * list through `apply`, which diffs by id, or as a single row through `put`, whose caller already
 * knows the place. Both finish with `applied`, after the row signals, so a listener sees the
 * finished list.
 */
#include "App/SessionListModel.hpp"

#include "App/Enums.hpp"

#include <QDateTime>

#include <algorithm>

namespace kestrune {

namespace {

QDateTime toDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(date.time_since_epoch().count(), Qt::UTC);
}

} // namespace

SessionListModel::SessionListModel(QObject* parent) : KeyedListModel(parent) {}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DashboardRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(row.id);
    case Qt::DisplayRole:
    case TitleRole:
        return QString::fromStdString(row.title);
    case CwdRole:
        return QString::fromStdString(row.cwd);
    case StateRole:
        // Converted by number, so the two enums must keep the same values in step.
        return QVariant::fromValue(static_cast<Enums::AgentRuntimeState>(row.state));
    case ActivityLineRole:
        return QString::fromStdString(row.activityLine);
    case ModelIdRole:
        return QString::fromStdString(row.modelId);
    case PinnedRole:
        return row.pinned;
    case ArchivedRole:
        return row.archived;
    case UpdatedAtRole:
        return toDateTime(row.updatedAt);
    case ContextTokensUsedRole:
        return QVariant::fromValue<qint64>(row.contextTokensUsed);
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const {
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {CwdRole, "cwd"},
            {StateRole, "state"},
            {ActivityLineRole, "activityLine"},
            {ModelIdRole, "modelId"},
            {PinnedRole, "pinned"},
            {ArchivedRole, "archived"},
            {UpdatedAtRole, "updatedAt"},
            {ContextTokensUsedRole, "contextTokensUsed"}};
}

int SessionListModel::indexOf(const QString& id) const {
    // Converted once here, so the search compares UTF-8 strings without converting each row's id.
    const std::string wanted = id.toStdString();
    const auto at =
        std::find_if(rows_.begin(), rows_.end(), [&](const DashboardRow& r) { return r.id == wanted; });
    return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

void SessionListModel::apply(const std::vector<DashboardRow>& rows) {
    applyKeyed(rows_, rows, [](const DashboardRow& row) { return row.id; });
    emit applied();
}

void SessionListModel::put(const DashboardRow& row, std::optional<std::size_t> from, std::size_t to) {
    const int at = static_cast<int>(to);
    // `to` is the row's final place, counted after it has left `from`, because `rows_[to]` is what
    // gets compared and overwritten after the move. Moving B from 1 to 3 in A B C D gives A C D B.
    if (from) {
        moveRow(rows_, static_cast<int>(*from), at);
        // A row that only moved is not reported as changed.
        if (!(rows_[to] == row)) {
            rows_[to] = row;
            emit dataChanged(index(at), index(at));
        }
    } else {
        beginInsertRows({}, at, at);
        // Qt requires the container to change between the begin and end calls. `to` may equal the
        // current size, which appends.
        rows_.insert(rows_.begin() + at, row);
        endInsertRows();
        // Only this branch changes the number of rows.
        emit countChanged();
    }
    emit applied();
}

} // namespace kestrune
