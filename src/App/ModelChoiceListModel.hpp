#pragma once

#include "App/KeyedListModel.hpp"
#include "Model/Catalog/ModelChoice.hpp"

#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The model menu of the current provider: one row per `ModelChoice`, roles named after its fields
// (`contextWindow` is -1 and `apiBackend` empty when unknown).
class ModelChoiceListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model owns the model list")

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        IsDefaultRole,
        ContextWindowRole,
        ApiBackendRole
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ModelChoice>& choices() const { return choices_; }
    void apply(const std::vector<ModelChoice>& choices);

  private:
    std::vector<ModelChoice> choices_;
};

} // namespace kestrune
