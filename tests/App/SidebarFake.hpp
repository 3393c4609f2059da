#pragma once

#include "App/SessionListModel.hpp"
#include "UI/Shell/SidebarOps.hpp"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// The sidebar's app side as a test drives it: rows and the shown session set by hand, and every
// operation recorded as one line ("select a", "delete a,b", "archive a,b", "rename a Title"…).
class SidebarFake : public QObject, public SidebarOps {
    Q_OBJECT

  public:
    SessionListModel rows;
    QString shown;
    bool demo = false;
    bool grouped = false;
    std::vector<std::string> calls;
    // Selecting a session shows it, as the app model does at once.
    bool selectShows = true;
    // The status line, as the app model writes it after a folder was granted.
    std::string status;
    // A folder pick waiting for the user's answer (set while the picker is shown).
    std::function<void(std::optional<std::string>)> pendingPick;
    // Runs after each operation is recorded: what a test reads of the sidebar at that moment.
    std::function<void()> onCall;
    // Every stored session, as the store would list them, and how many the last listing counted.
    std::vector<DashboardRow> stored;
    std::size_t storedCount = 0;
    // While set, each step of a search off the GUI thread (a reading of the stored sessions, work
    // with its answer) waits in `heldSearches` until a test runs it.
    bool holdSearches = false;
    std::vector<std::function<void()>> heldSearches;
    // How many times the stored sessions were read.
    int storeReadings = 0;

    // Runs the held steps, and the steps they start, until none is left.
    void runHeldSearches() {
        while (!heldSearches.empty()) {
            auto step = std::move(heldSearches.front());
            heldSearches.erase(heldSearches.begin());
            step();
        }
    }

    void show(const QString& id) {
        shown = id;
        emit selectedSessionIdChanged();
    }

    QObject* notifier() override { return this; }
    SessionListModel* sessionRows() override { return &rows; }
    QString selectedSessionId() const override { return shown; }
    bool isDemoMode() const override { return demo; }
    std::optional<std::string> activeWorkspacePath() const override { return std::nullopt; }
    bool storedGroupByWorkspace() const override { return grouped; }
    void storeGroupByWorkspace(bool value) override { grouped = value; }
    std::size_t storedSessionCount() const override { return storedCount; }
    void readStoredSessions(std::function<void(std::vector<DashboardRow>)> done) override {
        hold([this, done = std::move(done)] {
            ++storeReadings;
            done(stored);
        });
    }
    void offGuiThread(std::function<void()> work, std::function<void()> done) override {
        hold([work = std::move(work), done = std::move(done)] {
            work();
            done();
        });
    }

    void selectSession(const std::string& id) override {
        record("select " + id);
        if (selectShows) {
            show(QString::fromStdString(id));
        }
    }
    void setArchived(const std::vector<std::string>& ids, bool archived) override {
        record((archived ? "archive " : "unarchive ") + joinedIds(ids));
    }
    void deactivateSession(const std::string& id) override { record("deactivate " + id); }
    void deactivateSessions(const std::vector<std::string>& ids) override {
        record("deactivate " + joinedIds(ids));
    }
    void deleteSessions(const std::vector<std::string>& ids) override { record("delete " + joinedIds(ids)); }
    void renameSession(const std::string& id, const std::string& title) override {
        record("rename " + id + " " + title);
    }
    void forkSession(const std::string& id) override { record("fork " + id); }
    void newSession(const std::optional<std::string>& path) override {
        record("new " + path.value_or("(any)"));
    }
    void showWorkspaceAccessPrompt() override { record("workspace sheet"); }
    void pickWorkspaceFolder(const QString& message,
                             std::function<void(std::optional<std::string>)> done) override {
        record("pick " + message.toStdString());
        pendingPick = std::move(done);
    }
    void noteWorkspaceAccessGranted(const std::string& path) override {
        status = "Access allowed · " + path;
        record("status " + status);
    }
    void openSettingsWindow() override { record("settings"); }

  signals:
    void selectedSessionIdChanged();
    void isDemoModeChanged();
    void storedSessionCountChanged();

  private:
    void hold(std::function<void()> step) {
        if (holdSearches) {
            heldSearches.push_back(std::move(step));
        } else {
            step();
        }
    }
    void record(std::string call) {
        calls.push_back(std::move(call));
        if (onCall) {
            onCall();
        }
    }
    static std::string joinedIds(const std::vector<std::string>& ids) {
        std::string text;
        for (const auto& id : ids) {
            text += (text.empty() ? "" : ",") + id;
        }
        return text;
    }
};

} // namespace kestrune::testkit
