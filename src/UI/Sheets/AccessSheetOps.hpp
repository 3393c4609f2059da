#pragma once

#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// What the sign-in sheet reads from the app and the operations it calls, narrowed so that a
// recording fake can stand in for the app model. `notifier()` announces a change of the on-device
// support with `appleIntelligenceSupportChanged()`.
class AuthSheetOps {
  public:
    virtual ~AuthSheetOps() = default;

    virtual QObject* notifier() = 0;
    virtual AppleIntelligenceSupport appleIntelligenceSupport() const = 0;
    virtual void setAppleIntelligenceSupport(AppleIntelligenceSupport support) = 0;
    virtual bool appleIntelligenceSelected() const = 0;

    virtual void enterDemoMode() = 0;
    // Leaves demo mode, selects the vEZ provider and keeps the sheet up.
    virtual void useZoriAndSignIn() = 0;
    // Starts a browser sign-in; `done` gets its outcome (empty on success) unless it was cancelled
    // or superseded first. A sign-in started elsewhere (the settings) while this one waits stops it:
    // then `takenOver` is called instead.
    virtual void signInWithBrowser(std::function<void(std::string error)> done,
                                   std::function<void()> takenOver) = 0;
    virtual void cancelSignIn() = 0;
    virtual void chooseAppleIntelligence() = 0;
    virtual void selectZoriProvider() = 0;
    // Reports a failure on the app's status line.
    virtual void saveAPIKey(const QString& key) = 0;
    // True once after the sheet was opened to enter an API key: it shows with the key field open.
    virtual bool takeKeyEntryRequest() = 0;
};

// What the workspace access sheet reads and calls. `notifier()` announces a change of the granted
// folders with `grantedWorkspacePathsChanged()`.
class WorkspaceAccessOps {
  public:
    virtual ~WorkspaceAccessOps() = default;

    virtual QObject* notifier() = 0;
    // Sorted.
    virtual QStringList grantedWorkspacePaths() const = 0;
    // The folder picker: a chosen folder is granted before `done` gets its path; none on cancel.
    virtual void pickWorkspaceFolder(const QString& message,
                                     std::function<void(std::optional<std::string> path)> done) = 0;
    // The grants re-read, then "Access allowed · <path>".
    virtual void noteWorkspaceAccessGranted(const QString& path) = 0;
    virtual void newSession(const std::string& path) = 0;
    virtual void dismissWorkspaceAccessPrompt(bool dontAskAgain) = 0;
};

} // namespace kestrune
