// A model server of one's own: once the configured server has answered (a check that found its
// chat completions, its model list), nobody is asked to sign in for it, on this start or the next. A
// configured one not known to answer is asked at start, and no sign-in sheet is shown for it: a list that
// fails or times out is said on the status line. What it listed in this run, in its order, or why it
// listed nothing, is kept for the toolbar's model menu and Settings.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Defaults.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <QUrl>

namespace kestrune {

namespace {

std::string comparableBase(std::string_view base) {
    return trimmingSlashes(trimmed(base));
}

// The base that answered as it is kept and compared: its shown form, so no password in it is written to
// the defaults.
std::string answeredForm(std::string_view base) {
    return shownUrl(comparableBase(base));
}

} // namespace

void AppModel::readAnsweringModelServer(const std::string& configuredBase) {
    const std::optional<std::string> answered =
        userDefaults().stringValue(std::string(answeredModelServerKey));
    const std::string base = answeredForm(configuredBase);
    answeringModelServer_ = answered && isOwnModelServer(configuredBase) && *answered == base
                                ? QString::fromStdString(base)
                                : QString();
}

void AppModel::noteModelServerAnswered(const std::string& base) {
    if (!isOwnModelServer(comparableBase(base))) {
        return;
    }
    const std::string answered = answeredForm(base);
    const QString before = signedOutStatus();
    userDefaults().set(std::string(answeredModelServerKey), answered);
    answeringModelServer_ = QString::fromStdString(answered);
    askingModelServer_.clear();
    // Nothing is left saying a sign-in is needed: the line, or the sheet start-up showed for it.
    if (statusMessage_ == before || statusMessage_ == QStringLiteral("Sign in required")) {
        setStatusMessage(signedOutStatus());
    }
    emit answeringModelServerChanged();
}

void AppModel::endFirstModelServerAsk() {
    if (askingModelServer_.isEmpty()) {
        return;
    }
    // The server is asked again (the window asked as it became active): its answer ends this ask.
    if (modelServerListing_.state == ModelServerListing::State::asking &&
        modelServerListing_.base == comparableBase(askingModelServer_.toStdString())) {
        return;
    }
    const QString asking = signedOutStatus();
    const QString place = modelServerPlace(std::exchange(askingModelServer_, QString()));
    // A server that refused the ask for want of credentials is one to sign in to.
    if (modelServerListing_.state == ModelServerListing::State::failed &&
        modelServerListing_.asksForCredentials) {
        if (account_.isSignedIn || isDemoMode_ || !unreadConfigMessage_.isEmpty()) {
            return;
        }
        setStatusMessage(signedOutStatus());
        setShowAuthSheet(true);
        return;
    }
    // Any other silence is said on the status line: the sign-in sheet is no answer to it.
    if (statusMessage_ == asking) {
        const std::string said = listingStatus(modelServerListing_, place.toStdString());
        setStatusMessage(said.empty() ? signedOutStatus() : QString::fromStdString(said));
    }
}

void AppModel::followModelServerBase(const std::string& configuredBase, bool asking) {
    const std::string base = comparableBase(configuredBase);
    ModelServerListing listing;
    if (isOwnModelServer(base)) {
        listing = modelServerListing_.base == base ? modelServerListing_ : ModelServerListing{.base = base};
        // A list already known stays shown while it is asked for again.
        if (asking && listing.state != ModelServerListing::State::listed) {
            listing.state = ModelServerListing::State::asking;
        }
    }
    setModelServerListing(std::move(listing));
}

void AppModel::noteModelServerListing(const std::string& configuredBase,
                                      std::optional<std::vector<std::string>> listed, std::string failure,
                                      bool asksForCredentials) {
    const std::string base = comparableBase(configuredBase);
    if (base != modelServerListing_.base) {
        return; // another base by now, or the vendor's service
    }
    ModelServerListing listing{.base = base,
                               .state = listed ? ModelServerListing::State::listed
                                               : ModelServerListing::State::failed,
                               .ids = listed.value_or(std::vector<std::string>{}),
                               .failure = listed ? std::string() : std::move(failure),
                               .asksForCredentials = !listed && asksForCredentials};
    setModelServerListing(std::move(listing));
}

void AppModel::setModelServerListing(ModelServerListing listing) {
    if (listing == modelServerListing_) {
        return;
    }
    const auto status = [](const ModelServerListing& shown) {
        return listingStatus(shown, modelServerPlace(QString::fromStdString(shown.base)).toStdString());
    };
    const std::string said = status(modelServerListing_);
    modelServerListing_ = std::move(listing);
    if (!said.empty() && statusMessage_ == QString::fromStdString(said)) {
        const std::string says =
            modelServerListing_.base.empty() ? std::string() : status(modelServerListing_);
        setStatusMessage(says.empty() ? signedOutStatus() : QString::fromStdString(says));
    }
    emit modelServerListingChanged();
}

QString AppModel::modelServerPlace(const QString& base) {
    const QUrl url(base);
    return url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

QString AppModel::signedOutStatus() const {
    if (!answeringModelServer_.isEmpty()) {
        return QStringLiteral("Ready · model server at ") + modelServerPlace(answeringModelServer_);
    }
    if (!askingModelServer_.isEmpty()) {
        return QStringLiteral("Asking the model server at ") + modelServerPlace(askingModelServer_) +
               QStringLiteral("…");
    }
    return QStringLiteral("Sign in required");
}

} // namespace kestrune
