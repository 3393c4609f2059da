/*
 * Presents rewind points as a flat, role-based list. `apply` hands the stored and the new points
 * to the base class's `applyKeyed`, and `data` converts one field of a stored point per call. The
 * order of the rows comes from the caller, as nothing is sorted here.
 */
#include "App/RewindPointListModel.hpp"

#include "App/QtText.hpp"

#include <QDateTime>

namespace kestrune {

int RewindPointListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RewindPointListModel::data(const QModelIndex& index, int role) const {
    // Guards the unchecked subscript below against stale or foreign indexes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RewindPoint& point = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PromptIndexRole:
        // The fixed 64-bit type gives the variant the same type on every platform, whatever
        // integer the record uses.
        return QVariant::fromValue<qint64>(point.promptIndex);
    case CreatedAtRole:
        // Passes the tick count on as milliseconds, so the record's time must keep that
        // resolution.
        return QDateTime::fromMSecsSinceEpoch(point.createdAt.time_since_epoch().count(), Qt::UTC);
    case Qt::DisplayRole:
    case UserPreviewRole:
        return qtText(point.userPreview);
    case FileCountRole:
        return QVariant::fromValue<qint64>(point.fileCount);
    case SnapshotMissingRole:
        return point.snapshotMissing;
    default:
        return {};
    }
}

QHash<int, QByteArray> RewindPointListModel::roleNames() const {
    return {{PromptIndexRole, "promptIndex"},
            {CreatedAtRole, "createdAt"},
            {UserPreviewRole, "userPreview"},
            {FileCountRole, "fileCount"},
            {SnapshotMissingRole, "snapshotMissing"}};
}

void RewindPointListModel::apply(const std::vector<RewindPoint>& points) {
    // The prompt index as decimal text is the row's key, 12 becoming "12", so a point whose file
    // count changes keeps its row.
    applyKeyed(rows_, points, [](const RewindPoint& point) { return std::to_string(point.promptIndex); });
}

} // namespace kestrune
