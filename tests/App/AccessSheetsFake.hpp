#pragma once

#include "UI/Sheets/AccessSheetOps.hpp"

#include <QObject>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testkit {

// The sign-in and workspace sheets' app side as a test drives it: every operation recorded as one
// line ("signIn", "saveAPIKey ' k '", "pick <message>", "new /w/app"…), sign-in outcomes and picks
// answered by the test.
class AccessSheetsFake : public QObject, public AuthSheetOps, public WorkspaceAccessOps {
    Q_OBJECT

  public:
    std::vector<std::string> calls;
    AppleIntelligenceSupport support = AppleIntelligenceSupport::requiresMacOS27();
    bool appleSelected = false;
    // What `chooseAppleIntelligence` makes of the support and the provider, as the app model would.
    std::function<void(AccessSheetsFake&)> onChooseApple;
    // Each sign-in's outcome callback and its taken-over callback, by attempt (from 1).
    std::vector<std::function<void(std::string)>> signIns;
    std::vector<std::function<void()>> takeOvers;
    QStringList paths;
    std::vector<std::function<void(std::optional<std::string>)>> picks;
    // The sheet was opened to enter a key.
    bool keyEntryRequested = false;

    QObject* notifier() override { return this; }

    AppleIntelligenceSupport appleIntelligenceSupport() const override { return support; }
    void setAppleIntelligenceSupport(AppleIntelligenceSupport value) override {
        calls.push_back("setSupport " + std::string(value.isAvailable()           ? "available"
                                                    : value.statusLabel().empty() ? "requiresMacOS27"
                                                                                  : "unavailable"));
        support = std::move(value);
        emit appleIntelligenceSupportChanged();
    }
    bool appleIntelligenceSelected() const override { return appleSelected; }
    void enterDemoMode() override { calls.push_back("enterDemoMode"); }
    void useZoriAndSignIn() override { calls.push_back("useZoriAndSignIn"); }
    void signInWithBrowser(std::function<void(std::string error)> done,
                           std::function<void()> takenOver) override {
        calls.push_back("signIn");
        signIns.push_back(std::move(done));
        takeOvers.push_back(std::move(takenOver));
    }
    void cancelSignIn() override { calls.push_back("cancelSignIn"); }
    void chooseAppleIntelligence() override {
        calls.push_back("chooseAppleIntelligence");
        if (onChooseApple) {
            onChooseApple(*this);
        }
    }
    void selectZoriProvider() override { calls.push_back("selectZori"); }
    void saveAPIKey(const QString& key) override {
        calls.push_back("saveAPIKey '" + key.toStdString() + "'");
    }
    bool takeKeyEntryRequest() override { return std::exchange(keyEntryRequested, false); }

    QStringList grantedWorkspacePaths() const override { return paths; }
    void pickWorkspaceFolder(const QString& message,
                             std::function<void(std::optional<std::string> path)> done) override {
        calls.push_back("pick " + message.toStdString());
        picks.push_back(std::move(done));
    }
    void noteWorkspaceAccessGranted(const QString& path) override {
        calls.push_back("granted " + path.toStdString());
    }
    void newSession(const std::string& path) override { calls.push_back("new " + path); }
    void dismissWorkspaceAccessPrompt(bool dontAskAgain) override {
        calls.push_back(dontAskAgain ? "dismiss dontAskAgain" : "dismiss");
    }

    void setPaths(QStringList value) {
        paths = std::move(value);
        emit grantedWorkspacePathsChanged();
    }

  signals:
    void appleIntelligenceSupportChanged();
    void grantedWorkspacePathsChanged();
};

} // namespace kestrune::testkit
