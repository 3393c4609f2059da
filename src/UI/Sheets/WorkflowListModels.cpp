/*
 * Holds the rows of two keyed lists, workflow definitions and workflow runs, and turns each stored
 * record into QML roles on demand. New snapshots come in through the apply methods, which leave
 * the row changes to applyKeyed with the id as key. What a run's phase looks like is decided in
 * one function that three of the run roles read.
 */
#include "UI/Sheets/WorkflowListModels.hpp"

#include <unordered_set>

namespace kestrune {

WorkflowPhaseLook workflowPhaseLook(WorkflowRun::Phase phase) {
    // The word is the phase's raw value whatever the case; only the tone and whether it can be
    // stopped differ, and running alone can be stopped.
    const QString word = QString::fromUtf8(rawValue(phase));
    switch (phase) {
    case WorkflowRun::Phase::running:
        return {word, QStringLiteral("accent"), true};
    case WorkflowRun::Phase::paused:
        return {word, QStringLiteral("orange"), false};
    case WorkflowRun::Phase::completed:
        return {word, QStringLiteral("green"), false};
    case WorkflowRun::Phase::failed:
        return {word, QStringLiteral("red"), false};
    case WorkflowRun::Phase::stopped:
        return {word, QStringLiteral("secondary"), false};
    }
    // The switch has no default, so a compiler can warn when a phase is added; a value outside the
    // enumerators still gets a neutral look that cannot be stopped.
    return {word, QStringLiteral("secondary"), false};
}

// --- The catalogue

int WorkflowDefinitionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WorkflowDefinitionListModel::data(const QModelIndex& index, int role) const {
    // Refuses an invalid index, one past the last row and one with a parent, so the row below is
    // always within rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const WorkflowDefinition& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(row.id);
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(row.name);
    case SummaryRole:
        return QString::fromStdString(row.summary);
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkflowDefinitionListModel::roleNames() const {
    return {{IdRole, "id"}, {NameRole, "name"}, {SummaryRole, "summary"}};
}

void WorkflowDefinitionListModel::apply(const std::vector<WorkflowDefinition>& definitions) {
    std::vector<WorkflowDefinition> unique;
    unique.reserve(definitions.size());
    std::unordered_set<std::string> seen;
    for (const WorkflowDefinition& definition : definitions) {
        // insert reports false for an id already seen, so the first definition wins and order is
        // kept: ids a, b, a give rows a, b.
        if (seen.insert(definition.id).second) {
            unique.push_back(definition);
        }
    }
    // Both sides are matched by id, which is why the duplicates had to go first.
    applyKeyed(rows_, unique, [](const WorkflowDefinition& row) { return row.id; });
}

// --- The runs

int WorkflowRunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WorkflowRunListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const WorkflowRun& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(row.id);
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(row.name);
    case ProgressRole:
        return QString::fromStdString(row.progress);
    case PhaseRole:
        // Phase, tone and stoppable are worked out from the row's phase at each read and not
        // stored, so they cannot drift apart.
        return workflowPhaseLook(row.phase).word;
    case ToneRole:
        return workflowPhaseLook(row.phase).tone;
    case StoppableRole:
        return workflowPhaseLook(row.phase).stoppable;
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkflowRunListModel::roleNames() const {
    return {{IdRole, "runId"},    {NameRole, "name"}, {ProgressRole, "progress"},
            {PhaseRole, "phase"}, {ToneRole, "tone"}, {StoppableRole, "stoppable"}};
}

void WorkflowRunListModel::apply(const std::vector<WorkflowRun>& runs) {
    applyKeyed(rows_, runs, [](const WorkflowRun& row) { return row.id; });
}

} // namespace kestrune
