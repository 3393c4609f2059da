/*
 * Holds the draft of one file and writes it on a worker. The host sets the path and the body, and
 * the body seeds the draft. A save copies the path and the draft into a coroutine, which waits for
 * the write and then publishes its outcome. The saving flag spans that wait and turns away a
 * second save.
 */
#include "UI/Sheets/AgentsFileEditorModel.hpp"

#include "App/ViewServices.hpp"
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Support/Text.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <exception>

namespace kestrune {

AgentsFileEditorModel::AgentsFileEditorModel(QObject* parent) : QObject(parent) {}

AgentsFileEditorModel::~AgentsFileEditorModel() = default;

void AgentsFileEditorModel::configure(AppExecutors executors, std::shared_ptr<LinkOpener> opener) {
    executors_ = std::move(executors);
    opener_ = std::move(opener);
}

void AgentsFileEditorModel::componentComplete() {
    // Executors given earlier through configure stay in place, so a test's own are not replaced by
    // the view services.
    if (executors_) {
        return;
    }
    if (ViewServices* services = ViewServices::of(this)) {
        configure(services->executors(), std::make_shared<QtLinkOpener>());
    }
}

void AgentsFileEditorModel::setPath(const QString& value) {
    if (path_ != value) {
        path_ = value;
        emit targetChanged();
    }
}

void AgentsFileEditorModel::setBody(const QString& value) {
    if (body_ != value) {
        body_ = value;
        emit targetChanged();
    }
    // Outside the comparison on purpose: setting the same body again still puts an edited draft
    // back to it.
    setDraft(value);
}

void AgentsFileEditorModel::setDraft(const QString& value) {
    if (draft_ != value) {
        draft_ = value;
        emit draftChanged();
    }
}

void AgentsFileEditorModel::save() {
    if (isSaving_ || !executors_ || path_.isEmpty()) {
        return;
    }
    isSaving_ = true;
    emit stateChanged();
    runSave(path_.toStdString(), draft_.toStdString());
}

AppFlow AgentsFileEditorModel::runSave(std::string path, std::string text) {
    // The job works on its own copies and touches no member, so typing during the write does not
    // change what is written. The path is copied, not moved, because the saved signal needs it
    // after the wait.
    auto writeJob = offMain(*executors_, this, [path, text = std::move(text)]() -> std::string {
        try {
            SystemPromptBuilder::writeAgentsFile(path, text);
            return {};
        } catch (const std::exception& error) {
            return failureWords(error, "The file could not be saved.");
        }
    });
    const std::string error = co_await writeJob;
    isSaving_ = false;
    saveError_ = QString::fromStdString(error);
    emit stateChanged();
    if (error.empty()) {
        emit saved(QString::fromStdString(path));
        emit finished();
    }
}

void AgentsFileEditorModel::reveal() {
    if (opener_ && !path_.isEmpty()) {
        opener_->reveal(path_.toStdString());
    }
}

} // namespace kestrune
