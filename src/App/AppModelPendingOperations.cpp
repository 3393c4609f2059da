// The session operations whose flows later work fills: each reports on the status
// line that it is not available yet, so a click never fails silently.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"

namespace kestrune {

namespace {
QString notYet(const char* operation) {
    return QString::fromUtf8(operation) + QStringLiteral(" is not available yet");
}
} // namespace

void AppModel::setArchived(const std::vector<std::string>&, bool archived) {
    setStatusMessage(notYet(archived ? "Archiving" : "Unarchiving"));
}

void AppModel::deactivateSession(const QString&) {
    setStatusMessage(notYet("Making a session inactive"));
}

void AppModel::deactivateSessions(const std::vector<std::string>&) {
    setStatusMessage(notYet("Making sessions inactive"));
}

void AppModel::deleteSessions(const QStringList&) {
    setStatusMessage(notYet("Deleting sessions"));
}

void AppModel::newSession(const std::optional<std::string>&) {
    if (openDemoShowcaseForNewSession()) {
        return;
    }
    setStatusMessage(notYet("A new session"));
}

Defaults& AppModel::userDefaults() const {
    return *services_.core.defaults();
}

} // namespace kestrune
