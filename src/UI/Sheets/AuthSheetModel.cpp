/*
 * Drives the sign-in sheet: it passes the user's choice to the operations, keeps the message and
 * the busy flag, and emits finished when the sheet can close. The operations are the given object
 * itself or an adapter around the app model. Each browser sign-in takes the next attempt number
 * and its callbacks carry it, so a late outcome can be told from the current one. Cancelling marks
 * all numbers used so far, and their outcomes are then dropped.
 */
#include "UI/Sheets/AuthSheetModel.hpp"

#include "Accounts/OAuthBrowserLogin.hpp"
#include "App/AppModel.hpp"
#include "Inference/SystemOS.hpp"
#include "UI/Sheets/AppModelAccessOps.hpp"

#include <QUrl>

namespace kestrune {

AuthSheetModel::SystemFacts AuthSheetModel::runningSystem() {
    // The support is handed over as a function, not a value, so that each appearance of the sheet
    // reads it afresh.
    return {SystemOS::isMacOS27OrLater(), &AppleIntelligenceSupport::current};
}

AuthSheetModel::AuthSheetModel(QObject* parent) : QObject(parent) {}

AuthSheetModel::~AuthSheetModel() = default;

void AuthSheetModel::setApp(QObject* app) {
    if (app_ == app) {
        return;
    }
    app_ = app;
    ownedOps_.reset();
    // The interface is not a QObject, so only dynamic_cast can find it. An app model gets an
    // adapter instead, and any other object, or null, leaves the sheet without operations.
    if (auto* ops = dynamic_cast<AuthSheetOps*>(app)) {
        setOps(ops);
    } else if (auto* model = qobject_cast<AppModel*>(app)) {
        auto adapter = std::make_unique<AppModelAuthSheetOps>(*model);
        setOps(adapter.get());
        ownedOps_ = std::move(adapter);
    } else {
        setOps(nullptr);
    }
    emit appChanged();
}

void AuthSheetModel::setOps(AuthSheetOps* ops) {
    if (ops_) {
        ops_->notifier()->disconnect(this);
    }
    ops_ = ops;
    if (ops_) {
        // The string form is needed because the notifier is known only as a QObject. Signal goes
        // to signal, so a change of support makes bound properties read again.
        connect(ops_->notifier(), SIGNAL(appleIntelligenceSupportChanged()), this, SIGNAL(changed()));
    }
    emit changed();
}

void AuthSheetModel::setApiKey(const QString& value) {
    if (apiKey_ != value) {
        apiKey_ = value;
        emit changed();
    }
}

void AuthSheetModel::setShowAdvanced(bool value) {
    if (showAdvanced_ != value) {
        showAdvanced_ = value;
        emit changed();
    }
}

bool AuthSheetModel::messageIsError() const {
    // The text itself decides: "Signed in" is no error, while "Sign-in cancelled" and the takeover
    // message are. Rewording the success message means changing this test too.
    return !message_.startsWith(QLatin1String("Signed"));
}

bool AuthSheetModel::canSaveKey() const {
    // Saving a key also waits until a running browser sign-in has ended or been cancelled.
    return !apiKey_.trimmed().isEmpty() && !isSigningIn_;
}

QString AuthSheetModel::subtitle() const {
    return facts_.onDeviceSystem
               ? QStringLiteral(
                     "Sign in with vEZ, use Apple Intelligence, or try a UI tour with scripted replies.")
               : QStringLiteral("Sign in with vEZ for models and coding credits — or try a UI tour with "
                                "scripted replies.");
}

AppleIntelligenceSupport AuthSheetModel::support() const {
    return ops_ ? ops_->appleIntelligenceSupport() : AppleIntelligenceSupport::requiresMacOS27();
}

QString AuthSheetModel::appleSubtitle() const {
    const AppleIntelligenceSupport current = support();
    if (current.isAvailable()) {
        return QStringLiteral("PCC · screenshots & images · no vEZ login");
    }
    // Unavailable with a status label points to the system settings. Without a label there is no
    // badge either, and the neutral line below is used.
    if (!current.statusLabel().empty()) {
        return QStringLiteral("Check system settings · Apple Intelligence");
    }
    return QStringLiteral("Private Cloud Compute");
}

QString AuthSheetModel::appleBadge() const {
    return QString::fromStdString(support().statusLabel());
}

QString AuthSheetModel::appleBadgeTone() const {
    const AppleIntelligenceSupport current = support();
    if (current.statusLabel().empty()) {
        return {};
    }
    return current.isAvailable() ? QStringLiteral("accent") : QStringLiteral("orange");
}

QString AuthSheetModel::signInHelp() const {
    // The host is taken from the built-in issuer, so the help text follows that constant.
    const QString host = QUrl(QString::fromUtf8(OAuthBrowserLogin::builtInIssuer.data(),
                                                qsizetype(OAuthBrowserLogin::builtInIssuer.size())))
                             .host();
    return QStringLiteral("Opens ") + host + QStringLiteral(" for secure OAuth sign-in");
}

void AuthSheetModel::appear() {
    // Asking uses the request up, so the field is opened at once; a later appearance does not open
    // it again for the same request.
    if (ops_ && ops_->takeKeyEntryRequest()) {
        setShowAdvanced(true);
    }
    if (ops_) {
        ops_->setAppleIntelligenceSupport(facts_.onDeviceSystem && facts_.currentSupport
                                              ? facts_.currentSupport()
                                              : AppleIntelligenceSupport::requiresMacOS27());
    }
}

void AuthSheetModel::enterDemoMode() {
    if (ops_) {
        ops_->enterDemoMode();
    }
    emit finished();
}

void AuthSheetModel::signIn() {
    if (!ops_) {
        return;
    }
    ops_->useZoriAndSignIn();
    // Number, flag and message are set before the browser call, because operations that call back
    // at once must find this attempt current, and their result must not be overwritten.
    const std::uint64_t attempt = ++attempt_;
    isSigningIn_ = true;
    message_.clear();
    emit changed();
    ops_->signInWithBrowser(
        [sheet = QPointer(this), attempt](const std::string& error) {
            if (sheet) {
                sheet->signInEnded(attempt, error);
            }
        },
        [sheet = QPointer(this), attempt] {
            if (sheet) {
                sheet->signInTakenOver(attempt);
            }
        });
}

void AuthSheetModel::signInTakenOver(std::uint64_t attempt) {
    // A takeover matters only to the newest attempt that was not cancelled; an older one must not
    // clear the busy flag of its successor.
    if (attempt <= cancelledThrough_ || attempt != attempt_) {
        return;
    }
    isSigningIn_ = false;
    message_ = QStringLiteral("The sign-in started from Settings took over — finish it in the browser "
                              "window it opened");
    emit changed();
}

void AuthSheetModel::signInEnded(std::uint64_t attempt, const std::string& error) {
    if (attempt <= cancelledThrough_) {
        return;
    }
    // An older attempt that was not cancelled leaves the flag and message to the newer one, but
    // its success still closes the sheet. With attempts 1 and 2 open, an error from 1 changes
    // nothing, while a success from 1 emits finished.
    const bool newest = attempt == attempt_;
    if (newest) {
        isSigningIn_ = false;
        message_ = error.empty() ? QStringLiteral("Signed in") : QString::fromStdString(error);
        emit changed();
    }
    if (error.empty()) {
        emit finished();
    }
}

void AuthSheetModel::cancelSignIn() {
    // After cancelling attempt 3 the mark is 3, so outcomes of 1 to 3 are dropped and attempt 4
    // passes. It is set before the operations are told, so an outcome reported during the cancel
    // cannot replace the message.
    cancelledThrough_ = attempt_;
    isSigningIn_ = false;
    message_ = QStringLiteral("Sign-in cancelled");
    emit changed();
    if (ops_) {
        ops_->cancelSignIn();
    }
}

void AuthSheetModel::chooseAppleIntelligence() {
    if (!ops_) {
        return;
    }
    ops_->chooseAppleIntelligence();
    // Read after the choice was made, so the note describes the support as it stands then.
    const AppleIntelligenceSupport current = support();
    appleNote_ = QString::fromStdString(current.detail());
    emit changed();
    // If the choice did not take and the support is unavailable, the sheet stays open and the note
    // gives the detail.
    if (current.isAvailable() || ops_->appleIntelligenceSelected()) {
        emit finished();
    }
}

void AuthSheetModel::saveAPIKey() {
    if (!ops_ || !canSaveKey()) {
        return;
    }
    ops_->selectZoriProvider();
    ops_->saveAPIKey(apiKey_);
    // The sheet closes without waiting for a result, since a failure to save shows on the app's
    // status line.
    emit finished();
}

void AuthSheetModel::continueOffline() {
    emit finished();
}

} // namespace kestrune
