#pragma once

#include "App/KeyedListModel.hpp"

#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

// One card of the extensions sheet's plugin or hook lists: a plugin (detail: its path) or a hook
// script (detail: its event).
struct ExtensionItem {
    std::string id;
    std::string name;
    std::string detail;
    bool enabled = true;

    bool operator==(const ExtensionItem&) const = default;
};

// The plugins or the hooks of the extensions sheet, by id; roles `id`, `name`, `detail`, `isOn`.
class ExtensionItemListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The extensions sheet's model owns its lists")

  public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DetailRole, IsOnRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ExtensionItem>& items() const { return rows_; }
    // A second item with an id already listed is left out: rows are keyed by id.
    void apply(const std::vector<ExtensionItem>& items);

  private:
    std::vector<ExtensionItem> rows_;
};

} // namespace kestrune
