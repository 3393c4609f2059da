#pragma once

#include "App/KeyedListModel.hpp"
#include "Tools/Workflows/WorkflowDefinition.hpp"
#include "Tools/Workflows/WorkflowRun.hpp"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// How the workflows sheet shows a run's phase: its word, the colour it is drawn in (a theme colour's
// name: "accent", "orange", "green", "red" or "secondary") and whether the run can still be stopped.
struct WorkflowPhaseLook {
    QString word;
    QString tone;
    bool stoppable = false;
};
WorkflowPhaseLook workflowPhaseLook(WorkflowRun::Phase phase);

// The catalogue rows of the workflows sheet, by definition id; roles `id`, `name`, `summary`.
class WorkflowDefinitionListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workflows sheet's model owns its lists")

  public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SummaryRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<WorkflowDefinition>& definitions() const { return rows_; }
    // A second definition with an id already listed is left out: rows are keyed by id.
    void apply(const std::vector<WorkflowDefinition>& definitions);

  private:
    std::vector<WorkflowDefinition> rows_;
};

// The run rows of the workflows sheet, by run id; roles `runId` (QML keeps `id` for itself), `name`,
// `progress`, `phase` (the word), `tone` and `stoppable` (see WorkflowPhaseLook).
class WorkflowRunListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workflows sheet's model owns its lists")

  public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, ProgressRole, PhaseRole, ToneRole, StoppableRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<WorkflowRun>& runs() const { return rows_; }
    void apply(const std::vector<WorkflowRun>& runs);

  private:
    std::vector<WorkflowRun> rows_;
};

} // namespace kestrune
