/*
 * Declares a list model that keeps its own copy of the rewind points, replaced only through
 * `apply`, and exposes it to QML by role and to C++ through `points()`.
 */
#pragma once

#include "App/KeyedListModel.hpp"
#include "Storage/RewindTypes.hpp"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The prompts the rewind sheet offers, oldest first; roles named after the fields.
class RewindPointListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model fills the rewind points")

  public:
    // Starts above `Qt::UserRole` to stay clear of Qt's own roles; a new role also needs a case in
    // `data` and a name in `roleNames`.
    enum Role {
        PromptIndexRole = Qt::UserRole + 1,
        CreatedAtRole,
        UserPreviewRole,
        FileCountRole,
        SnapshotMissingRole
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void apply(const std::vector<RewindPoint>& points);
    const std::vector<RewindPoint>& points() const { return rows_; }

  private:
    std::vector<RewindPoint> rows_;
};

} // namespace kestrune
