// The operations the session screen calls on the shown session and the app's state, and the user
// defaults the views reach through the app model.
#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"

namespace kestrune {

std::shared_ptr<Clock> AppModel::clock() const {
    return services_.core.clock();
}

Defaults& AppModel::userDefaults() const {
    return *services_.core.defaults();
}

void AppModel::clearRewindComposerRestore() {
    setRewindComposerRestore(QString());
}

} // namespace kestrune
