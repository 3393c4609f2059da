#pragma once

#include "App/AppModel.hpp"
#include "App/ProcessListModel.hpp"
#include "RichText/LinkOpening.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// The inspector column beside the shown session: what it shows of the active snapshot (session,
// workspace, todos), the processes in the order the panel takes them, the actions of its rows, and
// whether the column is on screen. The rules section beside it follows the session on its own.
class InspectorViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
    Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY changed)
    // The workspace with the home folder written "~".
    Q_PROPERTY(QString shortWorkspacePath READ shortWorkspacePath NOTIFY changed)
    // The folder was not there when the session last looked (moved or deleted while it is open).
    Q_PROPERTY(bool workspaceMissing READ workspaceMissing NOTIFY changed)
    Q_PROPERTY(QString modelId READ modelId NOTIFY changed)
    Q_PROPERTY(QString modelText READ modelText NOTIFY changed)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY changed)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY changed)
    Q_PROPERTY(bool planActive READ planActive NOTIFY changed)
    Q_PROPERTY(QString permissionLabel READ permissionLabel NOTIFY changed)
    Q_PROPERTY(double contextUsed READ contextUsed NOTIFY changed)
    // The shown session's todos (roles id, content, status) and queued prompts.
    Q_PROPERTY(kestrune::TodoModel* todos READ todos NOTIFY appChanged)
    Q_PROPERTY(kestrune::QueuedPromptModel* queuedPrompts READ queuedPrompts NOTIFY appChanged)
    // Shells and monitors, then subagents: live first, then by title without regard to case.
    Q_PROPERTY(kestrune::ProcessListModel* sortedProcesses READ sortedProcesses CONSTANT)
    Q_PROPERTY(bool onScreen READ onScreen NOTIFY onScreenChanged)

  public:
    explicit InspectorViewModel(QObject* parent = nullptr);
    ~InspectorViewModel() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    // Tests show folders through their own opener; the desktop's by default.
    void setOpener(LinkOpener* opener) { opener_ = opener; }

    bool present() const;
    QString sessionId() const;
    QString workspacePath() const;
    QString shortWorkspacePath() const;
    bool workspaceMissing() const;
    QString modelId() const;
    // The model the session's next turn asks: its own, else the configuration's (a session that names
    // none follows it), else a word that none is chosen.
    QString modelText() const;
    int messageCount() const;
    QString modeLabel() const;
    bool planActive() const;
    QString permissionLabel() const;
    // Tokens in the context (a QML number).
    double contextUsed() const;
    TodoModel* todos() const;
    QueuedPromptModel* queuedPrompts() const;
    ProcessListModel* sortedProcesses() { return &sortedProcesses_; }
    bool onScreen() const { return onScreen_; }

    // {title, symbol, colour}: the row of a todo (colour "secondary", "accent", "green" or "gray").
    Q_INVOKABLE QVariantMap todoRow(const QString& id, const QString& content, const QString& status) const;

    // The workspace rows: the text on the clipboard, the path shown selected in the file manager.
    Q_INVOKABLE void copyToPasteboard(const QString& text);
    Q_INVOKABLE void revealInFinder(const QString& path);

    // The panels' actions, each one app-model operation.
    Q_INVOKABLE void sendNow(const QString& queuedId);
    Q_INVOKABLE void removeQueuedPrompt(const QString& queuedId);
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void stopProcess(const QString& processId);
    // Another session is selected; the one shown already changes nothing.
    Q_INVOKABLE void openSession(const QString& sessionId);

    // The column came on or left the screen.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

  signals:
    void appChanged();
    void changed();
    void onScreenChanged();

  private:
    void followProcesses();

    QPointer<AppModel> app_;
    std::unique_ptr<LinkOpener> ownOpener_;
    LinkOpener* opener_ = nullptr;
    ProcessListModel sortedProcesses_;
    bool onScreen_ = false;
};

} // namespace kestrune
