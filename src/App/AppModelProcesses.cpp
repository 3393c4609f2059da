// The processes panel: the background tasks and subagents of every session, rebuilt on demand and,
// while the bound session runs or an item is still active, by a poll every 2.5 seconds.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Support/Text.hpp"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <unordered_map>

namespace kestrune {

namespace {
constexpr std::chrono::milliseconds processPollInterval{2500};
} // namespace

OffMain<ProcessItems::Inputs> AppModel::readProcessInputs() {
    return offMain([&sessions = services_.sessions] {
        ProcessItems::Inputs inputs;
        for (const BackgroundTaskSnapshot& task : sessions.backgroundTaskSnapshots()) {
            inputs.tasks.push_back(ProcessItems::fromTask(task));
        }
        inputs.subagents = sessions.allSubagentRecords();
        return inputs;
    });
}

// The lists hold every session's items; `sessionId` only lends the toolbar's title to a session
// that has no row yet.
void AppModel::applyProcessItems(const std::string& sessionId, const ProcessItems::Inputs& inputs) {
    // In demo mode the panel holds the showcase's scripted entries; a refresh landing after the
    // open would otherwise replace them with the real, empty lists.
    if (isDemoMode_) {
        return;
    }
    const std::unordered_map<std::string, std::string> rowTitles = ProcessItems::rowTitles(rows_.rows());
    const std::string chromeTitle = trimmed(sessionChrome_.title.toStdString());
    const ProcessItems::SessionTitleOf titleOf = [&](const std::string& id) -> std::string {
        if (auto found = rowTitles.find(id); found != rowTitles.end() && !found->second.empty()) {
            return found->second;
        }
        return id == sessionId ? chromeTitle : std::string();
    };

    std::vector<ProcessItem> shells = inputs.tasks;
    for (ProcessItem& shell : shells) {
        shell.sessionTitle = titleOf(shell.sessionId);
    }
    ProcessItems::sortShells(shells);
    processItems_.apply(shells);

    std::vector<ProcessItem> subagents;
    subagents.reserve(inputs.subagents.size());
    for (const SubagentRecord& record : inputs.subagents) {
        subagents.push_back(ProcessItems::fromSubagent(record, titleOf));
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    ProcessItems::sortSubagents(subagents, collator);
    subagentItems_.apply(subagents);
}

void AppModel::refreshProcessItems(const std::string& sessionId) {
    runProcessRefresh(sessionId);
}

// A refresh that finds something live starts the poll, so a task that outlives the turn that started
// it (or that the turn's first read missed) is followed until it ends.
AppFlow AppModel::runProcessRefresh(std::string sessionId) {
    auto read = readProcessInputs();
    const ProcessItems::Inputs inputs = co_await read;
    applyProcessItems(sessionId, inputs);
    if (anyProcessItemActive() && boundSession_ && boundSession_->id() == sessionId) {
        ensureProcessPoll(sessionId);
    }
}

bool AppModel::anyProcessItemActive() const {
    return std::ranges::any_of(processItems_.items(), ProcessItems::isActive) ||
           std::ranges::any_of(subagentItems_.items(), ProcessItems::isActive);
}

void AppModel::ensureProcessPoll(const std::string& sessionId) {
    if (liveAux_) {
        return;
    }
    liveAux_.emplace();
    pollProcessItems(sessionId, liveAux_->get_token());
}

void AppModel::pollProcessItems(const std::string& sessionId, std::stop_token stop) {
    runProcessPoll(sessionId, std::move(stop));
}

// One round: refresh, then sleep on the clock. A poll whose session is not bound ends; it clears
// `liveAux_` only while the field still holds it, never the poll of a later binding.
AppFlow AppModel::runProcessPoll(std::string sessionId, std::stop_token stop) {
    if (stop.stop_requested() || !boundSession_ || boundSession_->id() != sessionId) {
        endProcessPoll(stop);
        co_return;
    }
    auto read = readProcessInputs();
    const ProcessItems::Inputs inputs = co_await read;
    applyProcessItems(sessionId, inputs);
    if (stop.stop_requested()) {
        continueProcessPoll(sessionId, stop);
        co_return;
    }
    services_.core.clock()->schedule(
        processPollInterval,
        [main = services_.executors.main, model = QPointer<AppModel>(this), sessionId, stop] {
            main->post([model, sessionId, stop] {
                if (model) {
                    model->continueProcessPoll(sessionId, stop);
                }
            });
        });
}

// After the sleep: go on while the bound session runs or an item is still active.
void AppModel::continueProcessPoll(const std::string& sessionId, std::stop_token stop) {
    const auto& shown = activeSession_.snapshot();
    const bool running = shown && shown->isRunning;
    if ((!running && !anyProcessItemActive()) || stop.stop_requested()) {
        endProcessPoll(stop);
        return;
    }
    runProcessPoll(sessionId, std::move(stop));
}

// Only while the field still holds this poll: a poll cancelled by a rebinding may wake after the
// next binding's poll took the field, which must stay stoppable.
void AppModel::endProcessPoll(const std::stop_token& stop) {
    if (liveAux_ && liveAux_->get_token() == stop) {
        liveAux_.reset();
    }
}

void AppModel::stopProcess(const QString& id) {
    runStopProcess(id.toStdString());
}

AppFlow AppModel::runStopProcess(std::string id) {
    auto kill = offMain([&sessions = services_.sessions, id] { sessions.killTask(id); });
    co_await kill;
    if (!selectedSessionId_.isEmpty()) {
        runProcessRefresh(selectedSessionId_.toStdString());
    }
}

} // namespace kestrune
