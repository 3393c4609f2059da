#pragma once

#include "App/AppFlow.hpp"
#include "App/PendingTimer.hpp"
#include "UI/Sheets/WorkflowListModels.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>

namespace kestrune {

class AppModel;

// The workflows sheet: the catalogue of the workspace in view and the runs of the selected session
// (of every session when none is selected), read from the tool set's workflow store on the workers.
// While the sheet is on screen it refreshes at once and then 1.5 s after each result has landed, so
// two refreshes never overlap; a refresh still under way when the sheet goes writes nothing.
class WorkflowsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(kestrune::WorkflowDefinitionListModel* definitions READ definitions CONSTANT)
    Q_PROPERTY(kestrune::WorkflowRunListModel* runs READ runs CONSTANT)
    Q_PROPERTY(bool hasRuns READ hasRuns NOTIFY hasRunsChanged)

  public:
    static constexpr std::chrono::milliseconds refreshInterval{1500};

    explicit WorkflowsSheetModel(QObject* parent = nullptr);

    QObject* app() const;
    void setApp(QObject* app);
    WorkflowDefinitionListModel* definitions() { return &definitions_; }
    WorkflowRunListModel* runs() { return &runs_; }
    bool hasRuns() const { return runs_.count() > 0; }

    // The sheet came on screen / went away.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // "Run": the app model starts the workflow for the selected session; the run shows at the next
    // refresh.
    Q_INVOKABLE void runWorkflow(const QString& name);
    // "Stop": the store stops the run, then the status line reads "Workflow stopped".
    Q_INVOKABLE void stopRun(const QString& runId);

  signals:
    void appChanged();
    void hasRunsChanged();
    // A refresh wrote both lists (tests and the benchmark wait for it).
    void refreshed();

  private:
    AppFlow refresh(std::uint64_t generation);
    void scheduleRefresh(std::uint64_t generation);

    QPointer<AppModel> model_;
    WorkflowDefinitionListModel definitions_;
    WorkflowRunListModel runs_;
    // Advanced by every start and stop: a refresh or timer of an earlier stay does nothing.
    std::uint64_t generation_ = 0;
    bool running_ = false;
    PendingTimer next_;
};

} // namespace kestrune
