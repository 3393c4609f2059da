// What the settings window and the credits sheet ask of the model beyond its properties.
#include "App/AppModel.hpp"

namespace kestrune {

void AppModel::reportStatus(const QString& text) {
    setStatusMessage(text);
}

void AppModel::refreshBillingReporting(std::function<void(std::optional<std::string> lastError)> done) {
    refreshBillingThen(std::move(done));
}

} // namespace kestrune
