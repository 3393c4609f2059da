#pragma once

#include "App/SessionListModel.hpp"
#include "UI/Shell/SidebarOps.hpp"

#include <QObject>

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

    void selectSession(const std::string& id) override {
        calls.push_back("select " + id);
        if (selectShows) {
            show(QString::fromStdString(id));
        }
    }
    void setArchived(const std::vector<std::string>& ids, bool archived) override {
        calls.push_back((archived ? "archive " : "unarchive ") + joinedIds(ids));
    }
    void deactivateSession(const std::string& id) override { calls.push_back("deactivate " + id); }
    void deactivateSessions(const std::vector<std::string>& ids) override {
        calls.push_back("deactivate " + joinedIds(ids));
    }
    void deleteSessions(const std::vector<std::string>& ids) override {
        calls.push_back("delete " + joinedIds(ids));
    }
    void renameSession(const std::string& id, const std::string& title) override {
        calls.push_back("rename " + id + " " + title);
    }
    void forkSession(const std::string& id) override { calls.push_back("fork " + id); }
    void newSession(const std::optional<std::string>& path) override {
        calls.push_back("new " + path.value_or("(any)"));
    }

  signals:
    void selectedSessionIdChanged();
    void isDemoModeChanged();

  private:
    static std::string joinedIds(const std::vector<std::string>& ids) {
        std::string text;
        for (const auto& id : ids) {
            text += (text.empty() ? "" : ",") + id;
        }
        return text;
    }
};

} // namespace kestrune::testkit
