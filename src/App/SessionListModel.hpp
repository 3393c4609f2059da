#pragma once

#include "Model/Records/DashboardRow.hpp"

#include "App/KeyedListModel.hpp"

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kestrune {

// The session list as the sidebar shows it: one row per `DashboardRow`, roles named after its
// fields, changed by id (never reset).
class SessionListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model owns the session list")

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        CwdRole,
        StateRole,
        ActivityLineRole,
        ModelIdRole,
        PinnedRole,
        ArchivedRole,
        UpdatedAtRole,
        ContextTokensUsedRole,
    };
    Q_ENUM(Role)

    explicit SessionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<DashboardRow>& rows() const { return rows_; }
    // The row of `id`, or -1.
    Q_INVOKABLE int indexOf(const QString& id) const;

    void apply(const std::vector<DashboardRow>& rows);
    // `row` written at `to`, moved there from `from` (its place so far) or inserted: one row's change
    // without a diff of the whole list.
    void put(const DashboardRow& row, std::optional<std::size_t> from, std::size_t to);

  signals:
    // Once per `apply`, after all of its changes: views that derive from the whole list rebuild once.
    void applied();

  private:
    std::vector<DashboardRow> rows_;
};

} // namespace kestrune
