#pragma once

#include "AgentsFileEditing.hpp"
#include "App/AppModel.hpp"
#include "QuickAskAnswer.hpp"
#include "RulesSummaryController.hpp"
#include "Support/Executor.hpp"
#include "Support/Generation.hpp"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

// The rules files the section lists for `folder`: the global file, then the project files from the
// outermost folder down to `folder` (the walk stops below `stopRoot`). Reads files: workers only.
AgentsFiles listedRulesFiles(const ZoriPaths& paths, const std::filesystem::path& stopRoot,
                             const std::filesystem::path& folder);

// The inspector's "Workflow Rules" section: the rules files the agent loads into every turn (the
// global AGENTS.md, then the project files from the outermost folder down to the workspace), their
// summary, and the rules-file editor's target. The host gives it the shown session and its folder.
// Every file-system call runs on a worker; its result carries the generation it was asked under
// (selection, folder, reload) and is dropped once a newer one was asked for. GUI thread.
class RulesSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Set once by the host: the app model the model choice, the status line and the services come from.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    // The shown snapshot's session id; empty without one.
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    // The shown snapshot's workspace folder; empty when it has none.
    Q_PROPERTY(QString workspacePath READ workspacePath WRITE setWorkspacePath NOTIFY workspacePathChanged)
    // The inspector is on screen: false stops the summary being written, and keeps the list.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // One map per file, in discovery order: path, displayName, preview, isGlobal.
    Q_PROPERTY(QVariantList files READ files NOTIFY filesChanged)
    Q_PROPERTY(QString teaser READ teaser NOTIFY filesChanged)
    Q_PROPERTY(kestrune::RulesSummaryController* summary READ summary CONSTANT)
    // The rules-file editor's target, while it is open.
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(QString editorPath READ editorPath NOTIFY editorChanged)
    Q_PROPERTY(QString editorBody READ editorBody NOTIFY editorChanged)
    Q_PROPERTY(bool editorIsGlobal READ editorIsGlobal NOTIFY editorChanged)

  public:
    // Where a section made outside QML reads, writes and asks (tests and figures).
    struct Environment {
        std::optional<ZoriPaths> paths;
        // The folder walk stops below this folder.
        std::filesystem::path stopRoot = "/";
        // Null: the GUI thread, through the event loop.
        std::shared_ptr<Executor> main;
        // Null: the app model's workers.
        std::shared_ptr<Executor> workers;
        // No stream: the app model's router.
        QuickAskRoute route;
        // Null: the app model's status line.
        std::function<void(const QString&)> reportStatus;
    };

    explicit RulesSectionModel(QObject* parent = nullptr);
    ~RulesSectionModel() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    void setEnvironment(Environment environment);

    QString sessionId() const { return sessionId_; }
    void setSessionId(const QString& value);
    QString workspacePath() const { return workspacePath_; }
    void setWorkspacePath(const QString& value);
    bool active() const { return active_; }
    void setActive(bool value);

    const AgentsFiles& agentsFiles() const { return files_; }
    QVariantList files() const;
    QString teaser() const;
    RulesSummaryController* summary() { return &summary_; }
    const std::optional<AgentsFileEditorTarget>& editingAgentsFile() const { return editing_; }
    bool editorOpen() const { return editing_.has_value(); }
    QString editorTitle() const;
    QString editorPath() const;
    QString editorBody() const;
    bool editorIsGlobal() const { return editing_ && editing_->isGlobal; }

    // A listed file, re-read for the editor.
    Q_INVOKABLE void openFile(int index);
    // The global or the workspace's file, made from its template when missing.
    Q_INVOKABLE void openGlobal();
    Q_INVOKABLE void openProject();
    Q_INVOKABLE void reload();
    // The card's button: a new summary even when one is cached.
    Q_INVOKABLE void refreshSummary();
    // The editor wrote `path`: the list is read again.
    Q_INVOKABLE void editorSaved(const QString& path);
    Q_INVOKABLE void closeEditor();

  signals:
    void appChanged();
    void sessionIdChanged();
    void workspacePathChanged();
    void activeChanged();
    void filesChanged();
    void editorChanged();
    // A discovery's result reached the list (tests and figures wait for it).
    void filesApplied();

  private:
    void completeEnvironment();
    void selectionChanged(bool sessionChanged);
    void scheduleSelectionReload();
    // `onlyIfChanged`: files the same as listed (by their hash) change nothing, and ask no summary.
    void reloadFrom(const std::filesystem::path& folder, bool onlyIfChanged = false);
    void applyFiles(std::uint64_t generation, AgentsFiles files, std::string hash,
                    std::optional<std::string> cached, bool onlyIfChanged);
    // Watches the folders a rules file may appear in for `folder`, and the files listed now.
    void watchRulesPlaces(const std::filesystem::path& folder);
    void open(std::function<AgentsFileOpening()> opening);
    void applyOpening(std::uint64_t selection, const AgentsFileOpening& opening);
    std::optional<std::string> chosenModel() const;
    InferenceProviderKind provider() const;

    QPointer<AppModel> app_;
    Environment environment_;
    QString sessionId_;
    QString workspacePath_;
    bool active_ = false;
    AgentsFiles files_;
    std::string filesHash_;
    RulesSummaryController summary_;
    std::optional<AgentsFileEditorTarget> editing_;
    // Bumped by every discovery asked for, and by the inspector going away.
    Generation discoveries_;
    // Bumped by a change of session or folder: an editor opening for the old one is dropped.
    std::uint64_t selection_ = 0;
    // A rules file made, edited or removed while the session is shown is listed as every turn sees it.
    QFileSystemWatcher watcher_;
};

} // namespace kestrune
