#pragma once

#include "App/KeyedListModel.hpp"
#include "Model/Records/ProcessItem.hpp"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// One list of the processes panel: a row per `ProcessItem`, roles named after its fields (`kind` as its
// stored name), changed by id (never reset).
class ProcessListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model owns the process lists")

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        TitleRole,
        StatusRole,
        DetailRole,
        ReportRole,
        SessionIdRole,
        SessionTitleRole,
    };
    Q_ENUM(Role)

    explicit ProcessListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ProcessItem>& items() const { return items_; }
    void apply(const std::vector<ProcessItem>& items);

  private:
    std::vector<ProcessItem> items_;
};

} // namespace kestrune
