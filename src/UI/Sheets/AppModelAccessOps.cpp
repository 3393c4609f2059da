/*
 * Forwards the two sheets' operations to the app model and turns the model's sign-in signals into
 * the one-shot callbacks of the sign-in sheet. The two callbacks of an attempt are stored as a
 * pair. Whichever signal comes first runs its own callback and drops the other, so at most one of
 * them is called. Starting or cancelling a sign-in empties the pair before the model is told.
 */
#include "UI/Sheets/AppModelAccessOps.hpp"

#include "App/AppModel.hpp"

namespace kestrune {

AppModelAuthSheetOps::AppModelAuthSheetOps(AppModel& model) : model_(model) {
    signInFinished_ = QObject::connect(&model_, &AppModel::signInFinished, [this](const QString& error) {
        signInTakenOver_ = nullptr;
        if (signInDone_) {
            // The member is emptied before the callback runs, so a callback that starts another
            // sign-in can store a new pair without losing it when this call returns.
            std::exchange(signInDone_, nullptr)(error.toStdString());
        }
    });
    // The newer attempt is not the sheet's: its outcome must not reach the sheet as its own.
    signInTakenOverConnection_ = QObject::connect(&model_, &AppModel::signInTakenOver, [this] {
        signInDone_ = nullptr;
        if (signInTakenOver_) {
            std::exchange(signInTakenOver_, nullptr)();
        }
    });
}

AppModelAuthSheetOps::~AppModelAuthSheetOps() {
    // The lambdas capture this and were connected without a context object, so Qt would keep
    // calling them after the adapter is gone.
    QObject::disconnect(signInFinished_);
    QObject::disconnect(signInTakenOverConnection_);
}

QObject* AppModelAuthSheetOps::notifier() {
    return &model_;
}

AppleIntelligenceSupport AppModelAuthSheetOps::appleIntelligenceSupport() const {
    return model_.appleIntelligenceSupport().support();
}

void AppModelAuthSheetOps::setAppleIntelligenceSupport(AppleIntelligenceSupport support) {
    model_.showAppleIntelligenceSupport(AppleIntelligenceSupportValue(std::move(support)));
}

bool AppModelAuthSheetOps::appleIntelligenceSelected() const {
    return model_.inferenceProvider() == Enums::InferenceProvider::AppleIntelligence;
}

void AppModelAuthSheetOps::enterDemoMode() {
    model_.enterDemoMode();
}

void AppModelAuthSheetOps::useZoriAndSignIn() {
    model_.useZoriAndSignIn();
}

void AppModelAuthSheetOps::signInWithBrowser(std::function<void(std::string error)> done,
                                             std::function<void()> takenOver) {
    // The sheet's own earlier attempt is superseded by this one, which the sheet knows already.
    signInDone_ = nullptr;
    signInTakenOver_ = nullptr;
    // The new pair is stored only after this call, so a signal emitted from inside it, such as the
    // end of an earlier attempt, finds both callbacks empty and is not taken for the new attempt's
    // outcome.
    model_.signInWithBrowser();
    signInDone_ = std::move(done);
    signInTakenOver_ = std::move(takenOver);
}

void AppModelAuthSheetOps::cancelSignIn() {
    // Emptied first, so a signal the model sends while cancelling reaches no callback.
    signInDone_ = nullptr;
    signInTakenOver_ = nullptr;
    model_.cancelSignIn();
}

void AppModelAuthSheetOps::chooseAppleIntelligence() {
    model_.chooseAppleIntelligence();
}

bool AppModelAuthSheetOps::takeKeyEntryRequest() {
    return model_.takeKeyEntryRequest();
}

void AppModelAuthSheetOps::selectZoriProvider() {
    model_.selectInferenceProvider(Enums::InferenceProvider::Zori);
}

void AppModelAuthSheetOps::saveAPIKey(const QString& key) {
    model_.saveAPIKey(key);
}

QObject* AppModelWorkspaceAccessOps::notifier() {
    return &model_;
}

QStringList AppModelWorkspaceAccessOps::grantedWorkspacePaths() const {
    return model_.grantedWorkspacePaths();
}

void AppModelWorkspaceAccessOps::pickWorkspaceFolder(
    const QString& message, std::function<void(std::optional<std::string> path)> done) {
    model_.pickWorkspaceFolder(message, std::move(done));
}

void AppModelWorkspaceAccessOps::noteWorkspaceAccessGranted(const QString& path) {
    model_.noteWorkspaceAccessGranted(path);
}

void AppModelWorkspaceAccessOps::newSession(const std::string& path) {
    model_.newSession(path);
}

void AppModelWorkspaceAccessOps::dismissWorkspaceAccessPrompt(bool dontAskAgain) {
    model_.dismissWorkspaceAccessPrompt(dontAskAgain);
}

} // namespace kestrune
