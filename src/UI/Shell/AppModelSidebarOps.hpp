/*
 * Binds the sidebar's abstract operations to one app model, so code that knows only `SidebarOps`
 * can drive the real app. The adapter's only state is a reference to that model.
 */
#pragma once

#include "UI/Shell/SidebarOps.hpp"

namespace kestrune {

// A forward declaration is enough because only a reference is kept here; the .cpp includes the
// full class.
class AppModel;

// The sidebar's operations on the app model.
class AppModelSidebarOps : public SidebarOps {
  public:
    explicit AppModelSidebarOps(AppModel& model) : model_(model) {}

    QObject* notifier() override;
    SessionListModel* sessionRows() override;
    QString selectedSessionId() const override;
    bool isDemoMode() const override;
    std::optional<std::string> activeWorkspacePath() const override;
    bool storedGroupByWorkspace() const override;
    void storeGroupByWorkspace(bool value) override;
    std::size_t storedSessionCount() const override;
    void readStoredSessions(std::function<void(std::vector<DashboardRow>)> done) override;
    // `work` runs on a worker, so it must not touch GUI objects; `done` follows on the main
    // executor and may.
    void offGuiThread(std::function<void()> work, std::function<void()> done) override;

    void selectSession(const std::string& sessionId) override;
    void setArchived(const std::vector<std::string>& sessionIds, bool archived) override;
    void deactivateSession(const std::string& sessionId) override;
    void deactivateSessions(const std::vector<std::string>& sessionIds) override;
    void deleteSessions(const std::vector<std::string>& sessionIds) override;
    void renameSession(const std::string& sessionId, const std::string& title) override;
    void forkSession(const std::string& sessionId) override;
    void newSession(const std::optional<std::string>& workspacePath) override;
    void showWorkspaceAccessPrompt() override;
    void pickWorkspaceFolder(const QString& message,
                             std::function<void(std::optional<std::string>)> done) override;
    void noteWorkspaceAccessGranted(const std::string& path) override;
    void openSettingsWindow() override;

  private:
    // Not owned and never rebound: the model must outlive this adapter, and another model needs
    // another adapter.
    AppModel& model_;
};

} // namespace kestrune
