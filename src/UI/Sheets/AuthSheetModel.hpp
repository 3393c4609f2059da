#pragma once

#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrune {

class AuthSheetOps;

// The sign-in sheet: demo mode, the browser sign-in, the on-device model and an API key, each one
// app operation. It keeps only what the sheet shows: the key being typed, the result line, whether a
// sign-in is awaited, the key group's expansion and the on-device note.
//
// Sign-in attempts are numbered: only the newest writes the sheet; an older one that succeeds still
// signs in and ends the sheet; a cancelled one changes nothing; one that a sign-in from the settings
// took over ends the waiting with a line that says so (a success there closes the sheet).
class AuthSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The app model (or any object that implements AuthSheetOps).
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The result line is an error (red); otherwise it is drawn in the secondary colour.
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(bool canSaveKey READ canSaveKey NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool offersAppleIntelligence READ offersAppleIntelligence CONSTANT)
    Q_PROPERTY(QString appleSubtitle READ appleSubtitle NOTIFY changed)
    Q_PROPERTY(QString appleBadge READ appleBadge NOTIFY changed)
    // "accent" or "orange"; empty without a badge.
    Q_PROPERTY(QString appleBadgeTone READ appleBadgeTone NOTIFY changed)
    Q_PROPERTY(QString appleNote READ appleNote NOTIFY changed)
    Q_PROPERTY(QString signInHelp READ signInHelp CONSTANT)

  public:
    // What the sheet asks of the system: whether it runs the on-device model's system release, and
    // that model's support there. Tests inject both.
    struct SystemFacts {
        bool onDeviceSystem = false;
        std::function<AppleIntelligenceSupport()> currentSupport;
    };
    static SystemFacts runningSystem();

    explicit AuthSheetModel(QObject* parent = nullptr);
    ~AuthSheetModel() override;

    void setSystemFacts(SystemFacts facts) { facts_ = std::move(facts); }

    QObject* app() const { return app_; }
    void setApp(QObject* app);
    QString apiKey() const { return apiKey_; }
    void setApiKey(const QString& value);
    bool showAdvanced() const { return showAdvanced_; }
    void setShowAdvanced(bool value);
    QString message() const { return message_; }
    bool messageIsError() const;
    bool isSigningIn() const { return isSigningIn_; }
    bool canSaveKey() const;
    QString subtitle() const;
    bool offersAppleIntelligence() const { return facts_.onDeviceSystem; }
    QString appleSubtitle() const;
    QString appleBadge() const;
    QString appleBadgeTone() const;
    QString appleNote() const { return appleNote_; }
    QString signInHelp() const;

    // The sheet is shown: the on-device support the app shows is set for this system.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void enterDemoMode();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void chooseAppleIntelligence();
    // Saves the key as typed (the account service trims it) when `canSaveKey`; the sheet is done
    // whatever the outcome, which the app reports on its status line.
    Q_INVOKABLE void saveAPIKey();
    // "Continue offline" and Escape: done, nothing changed.
    Q_INVOKABLE void continueOffline();

  signals:
    void appChanged();
    void changed();
    // The sheet is done; its host closes it.
    void finished();

  private:
    void setOps(AuthSheetOps* ops);
    void signInEnded(std::uint64_t attempt, const std::string& error);
    // The newest attempt was stopped by a sign-in started elsewhere: the sheet waits no more and
    // says where the sign-in went.
    void signInTakenOver(std::uint64_t attempt);
    AppleIntelligenceSupport support() const;

    SystemFacts facts_ = runningSystem();
    QPointer<QObject> app_;
    std::unique_ptr<AuthSheetOps> ownedOps_;
    AuthSheetOps* ops_ = nullptr;
    QString apiKey_;
    bool showAdvanced_ = false;
    QString message_;
    bool isSigningIn_ = false;
    QString appleNote_;
    // The newest sign-in attempt, and the newest one cancelled (attempts up to it are void).
    std::uint64_t attempt_ = 0;
    std::uint64_t cancelledThrough_ = 0;
};

} // namespace kestrune
