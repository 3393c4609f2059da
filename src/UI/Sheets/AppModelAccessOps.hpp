/*
 * Adapts the app model to the two interfaces through which the access sheets call it. Both
 * adapters keep a plain reference, so the model must outlive them. The sign-in adapter also
 * listens to the model from construction to destruction and holds the sheet's callbacks until a
 * signal uses them, or a new attempt or a cancel drops them.
 */
#pragma once

#include "UI/Sheets/AccessSheetOps.hpp"

#include <QMetaObject>

namespace kestrune {

class AppModel;

// The sign-in sheet's operations on the app model.
class AppModelAuthSheetOps : public AuthSheetOps {
  public:
    explicit AppModelAuthSheetOps(AppModel& model);
    ~AppModelAuthSheetOps() override;

    QObject* notifier() override;
    AppleIntelligenceSupport appleIntelligenceSupport() const override;
    void setAppleIntelligenceSupport(AppleIntelligenceSupport support) override;
    bool appleIntelligenceSelected() const override;
    void enterDemoMode() override;
    void useZoriAndSignIn() override;
    void signInWithBrowser(std::function<void(std::string error)> done,
                           std::function<void()> takenOver) override;
    void cancelSignIn() override;
    void chooseAppleIntelligence() override;
    void selectZoriProvider() override;
    void saveAPIKey(const QString& key) override;
    bool takeKeyEntryRequest() override;

  private:
    AppModel& model_;
    // The model reports only its newest attempt, so one waiting outcome is all there is.
    std::function<void(std::string)> signInDone_;
    // Stored and dropped along with signInDone_; both are empty while no attempt of the sheet is
    // waiting.
    std::function<void()> signInTakenOver_;
    // Both connections are kept for the destructor, which has to end them by hand because their
    // lambdas capture the adapter.
    QMetaObject::Connection signInFinished_;
    QMetaObject::Connection signInTakenOverConnection_;
};

// The workspace access sheet's operations on the app model.
class AppModelWorkspaceAccessOps : public WorkspaceAccessOps {
  public:
    explicit AppModelWorkspaceAccessOps(AppModel& model) : model_(model) {}

    QObject* notifier() override;
    QStringList grantedWorkspacePaths() const override;
    void pickWorkspaceFolder(const QString& message,
                             std::function<void(std::optional<std::string> path)> done) override;
    void noteWorkspaceAccessGranted(const QString& path) override;
    void newSession(const std::string& path) override;
    void dismissWorkspaceAccessPrompt(bool dontAskAgain) override;

  private:
    AppModel& model_;
};

} // namespace kestrune
