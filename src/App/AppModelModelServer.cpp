// A model server of one's own: once the configured server has answered (a check that found its
// chat completions, its model list), nobody is asked to sign in for it, on this start or the next.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Defaults.hpp"
#include "Support/Text.hpp"

#include <QUrl>

namespace kestrune {

namespace {

std::string comparableBase(std::string_view base) {
    return trimmingSlashes(trimmed(base));
}

} // namespace

void AppModel::readAnsweringModelServer(const std::string& configuredBase) {
    const std::optional<std::string> answered =
        userDefaults().stringValue(std::string(answeredModelServerKey));
    const std::string base = comparableBase(configuredBase);
    answeringModelServer_ =
        answered && isOwnModelServer(base) && *answered == base ? QString::fromStdString(base) : QString();
}

void AppModel::noteModelServerAnswered(const std::string& base) {
    const std::string answered = comparableBase(base);
    if (!isOwnModelServer(answered)) {
        return;
    }
    userDefaults().set(std::string(answeredModelServerKey), answered);
    answeringModelServer_ = QString::fromStdString(answered);
    if (statusMessage_ == QStringLiteral("Sign in required")) {
        setStatusMessage(signedOutStatus());
    }
}

QString AppModel::signedOutStatus() const {
    if (answeringModelServer_.isEmpty()) {
        return QStringLiteral("Sign in required");
    }
    const QUrl url(answeringModelServer_);
    const QString place =
        url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
    return QStringLiteral("Ready · model server at ") + place;
}

} // namespace kestrune
