/*
 * Polls the workflow store while the sheet is shown and feeds its two list models. Starting runs a
 * refresh, which queries the store off the main thread, applies the result after the co_await and
 * only then sets the timer for the next one. A generation number ties each refresh and timer to
 * the stay that began it.
 */
#include "UI/Sheets/WorkflowsSheetModel.hpp"

#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

#include <filesystem>
#include <utility>

namespace kestrune {

WorkflowsSheetModel::WorkflowsSheetModel(QObject* parent) : QObject(parent) {
    // Whether there are runs follows from the row count alone, so the list's own signal serves.
    connect(&runs_, &WorkflowRunListModel::countChanged, this, &WorkflowsSheetModel::hasRunsChanged);
}

QObject* WorkflowsSheetModel::app() const {
    return model_.data();
}

void WorkflowsSheetModel::setApp(QObject* app) {
    auto* model = qobject_cast<AppModel*>(app);
    if (model == model_) {
        return;
    }
    // Read before stop, which clears the flag; the poll then starts afresh against the new app.
    const bool wasRunning = running_;
    stop();
    model_ = model;
    emit appChanged();
    if (wasRunning) {
        start();
    }
}

void WorkflowsSheetModel::start() {
    if (running_ || !model_) {
        return;
    }
    running_ = true;
    refresh(++generation_);
}

void WorkflowsSheetModel::stop() {
    running_ = false;
    // Disowns a refresh already under way, which cancelling the timer cannot reach: begun as
    // generation 1, it comes back to find 2 and writes nothing.
    ++generation_;
    next_.cancel();
}

void WorkflowsSheetModel::runWorkflow(const QString& name) {
    if (model_) {
        model_->runWorkflow(name);
    }
}

void WorkflowsSheetModel::stopRun(const QString& runId) {
    if (model_) {
        model_->stopWorkflow(runId);
    }
}

AppFlow WorkflowsSheetModel::refresh(std::uint64_t generation) {
    std::optional<std::filesystem::path> workspace;
    if (std::optional<std::string> folder = model_->activeWorkspacePath()) {
        workspace = std::move(*folder);
    }
    std::optional<std::string> sessionId;
    if (!model_->selectedSessionId().isEmpty()) {
        sessionId = model_->selectedSessionId().toStdString();
    }
    auto query = offMain(model_->executors(), this,
                         [store = model_->coreServices().tools().workflows(), workspace, sessionId] {
                             auto definitions = store->definitions(workspace);
                             return std::pair(std::move(definitions), store->runs(sessionId));
                         });
    const auto [definitions, runs] = co_await query;
    // The sheet may have stopped, restarted or lost its app during the wait, so both are checked
    // again before the lists are touched.
    if (generation != generation_ || !model_) {
        co_return;
    }
    definitions_.apply(definitions);
    runs_.apply(runs);
    emit refreshed();
    scheduleRefresh(generation);
}

void WorkflowsSheetModel::scheduleRefresh(std::uint64_t generation) {
    next_.replace(model_->clock()->schedule(
        refreshInterval, [main = model_->executors().main, self = QPointer(this), generation] {
            // The timer's callback only posts to the main executor; the sheet, its app and its
            // generation are looked at there, when the posted task runs.
            main->post([self, generation] {
                if (self && self->model_ && self->generation_ == generation) {
                    self->refresh(generation);
                }
            });
        }));
}

} // namespace kestrune
