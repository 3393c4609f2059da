#pragma once

#include "Model/Records/DashboardRow.hpp"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class SessionListModel;

// What the sidebar reads from the app and the operations it calls, narrowed to one interface so a
// recording fake can stand in for the app model. `notifier()` is the object whose
// `selectedSessionIdChanged()`, `isDemoModeChanged()` and `storedSessionCountChanged()` signals
// announce changes of the reads (rows by the session list model's own).
// Operations start their work and return at once; they report on the app's status line.
class SidebarOps {
  public:
    virtual ~SidebarOps() = default;

    virtual QObject* notifier() = 0;
    virtual SessionListModel* sessionRows() = 0;
    // Empty when no session is shown.
    virtual QString selectedSessionId() const = 0;
    virtual bool isDemoMode() const = 0;
    // The folder of the session bound to the window, if one is.
    virtual std::optional<std::string> activeWorkspacePath() const = 0;
    virtual bool storedGroupByWorkspace() const = 0;
    // How many sessions are stored, listed or not, as last counted (0 when not known).
    virtual std::size_t storedSessionCount() const = 0;
    // The row of every stored session, beyond the listed ones too (a live session's as it is now,
    // deleted ones left out): read off the GUI thread and handed to `done` on it.
    virtual void readStoredSessions(std::function<void(std::vector<DashboardRow>)> done) = 0;
    // Runs `work` off the GUI thread, then `done` on it.
    virtual void offGuiThread(std::function<void()> work, std::function<void()> done) = 0;
    virtual void storeGroupByWorkspace(bool value) = 0;

    virtual void selectSession(const std::string& sessionId) = 0;
    virtual void setArchived(const std::vector<std::string>& sessionIds, bool archived) = 0;
    virtual void deactivateSession(const std::string& sessionId) = 0;
    virtual void deactivateSessions(const std::vector<std::string>& sessionIds) = 0;
    virtual void deleteSessions(const std::vector<std::string>& sessionIds) = 0;
    virtual void renameSession(const std::string& sessionId, const std::string& title) = 0;
    // Forks `sessionId` whether or not it is the shown session, and selects the fork.
    virtual void forkSession(const std::string& sessionId) = 0;
    virtual void newSession(const std::optional<std::string>& workspacePath) = 0;

    // The granted folders read again, then the workspace access sheet.
    virtual void showWorkspaceAccessPrompt() = 0;
    // Asks the user for a folder titled `message` and grants it; `done` gets its path, or none when
    // the user cancelled.
    virtual void pickWorkspaceFolder(const QString& message,
                                     std::function<void(std::optional<std::string>)> done) = 0;
    // After a folder was granted: the grants re-read, then "Access allowed · " and its path.
    virtual void noteWorkspaceAccessGranted(const std::string& path) = 0;
    // Shows the settings window and brings it to the front.
    virtual void openSettingsWindow() = 0;
};

} // namespace kestrune
