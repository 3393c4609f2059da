#pragma once

#include "UI/Shell/RootOps.hpp"

#include <QObject>
#include <QVariantMap>

#include <array>
#include <string>
#include <vector>

namespace kestrune::testkit {

// The window root's app side as a test drives it: reads set by hand (each setter notifies like the
// app model), every operation recorded as one line ("cycle", "exit demo", "decline terminal T1"…).
// A decline clears the prompt at once, as the app model's answers do.
class RootFake : public QObject, public RootOps {
    Q_OBJECT

  public:
    bool ready = true;
    QString error;
    QString selected;
    bool demo = false;
    QString status;
    bool inspector = true;
    std::array<bool, 9> flags{};
    std::array<QString, 9> pending;
    std::vector<std::string> calls;

    void setReady(bool value) {
        ready = value;
        emit isReadyChanged();
    }
    void setError(const QString& value) {
        error = value;
        emit bootstrapErrorChanged();
    }
    void select(const QString& id) {
        selected = id;
        emit selectedSessionIdChanged();
    }
    void setDemo(bool value) {
        demo = value;
        emit isDemoModeChanged();
    }
    void setStatus(const QString& value) {
        status = value;
        emit statusMessageChanged();
    }
    // Sets a flag's sheet or a prompt's pending id (empty: none waits).
    void setFlag(SheetKind sheet, bool value) {
        flags[index(sheet)] = value;
        emit showAuthSheetChanged();
    }
    void setPending(SheetKind sheet, const QString& id) {
        pending[index(sheet)] = id;
        emit pendingPermissionChanged();
    }

    QObject* notifier() override { return this; }
    bool isReady() const override { return ready; }
    QString bootstrapError() const override { return error; }
    void clearBootstrapError() override {
        calls.push_back("clear error");
        setError({});
    }
    QString selectedSessionId() const override { return selected; }
    bool isDemoMode() const override { return demo; }
    QString statusMessage() const override { return status; }
    bool showContextInspector() const override { return inspector; }
    void setShowContextInspector(bool value) override {
        calls.push_back(value ? "inspector on" : "inspector off");
        inspector = value;
    }
    bool sheetFlag(SheetKind sheet) const override { return flags[index(sheet)]; }
    void setSheetFlag(SheetKind sheet, bool value) override {
        calls.push_back(std::string(value ? "open " : "close ") + name(sheet));
        setFlag(sheet, value);
    }
    QString pendingId(SheetKind sheet) const override { return pending[index(sheet)]; }
    QVariant pendingValue(SheetKind sheet) const override {
        return pending[index(sheet)].isEmpty() ? QVariant() : QVariantMap{{"id", pending[index(sheet)]}};
    }
    void decline(SheetKind sheet, const QString& id) override {
        calls.push_back(std::string("decline ") + name(sheet) + " " + id.toStdString());
        if (pending[index(sheet)] == id && answersAtOnce) {
            setPending(sheet, {});
        }
    }
    void cycleAgentMode() override { calls.push_back("cycle"); }
    void exitDemoMode() override {
        calls.push_back("exit demo");
        setDemo(false);
    }
    void enterDemoMode() override { calls.push_back("enter demo"); }
    void openFormattingShowcase() override { calls.push_back("guide"); }
    void newSession() override { calls.push_back("new session"); }

    // A decline clears its prompt at once (the app model's answers do); off: the answer lands later.
    bool answersAtOnce = true;

    static const char* name(SheetKind sheet) {
        constexpr const char* names[] = {"permission", "question", "terminal",   "auth",     "workspace",
                                         "credits",    "rewind",   "extensions", "workflows"};
        return names[index(sheet)];
    }

  signals:
    void isReadyChanged();
    void bootstrapErrorChanged();
    void selectedSessionIdChanged();
    void isDemoModeChanged();
    void statusMessageChanged();
    void showAuthSheetChanged();
    void pendingPermissionChanged();

  private:
    static std::size_t index(SheetKind sheet) { return static_cast<std::size_t>(sheet); }
};

} // namespace kestrune::testkit
