// The operations the session screen calls on the shown session and the app's state.
#include "App/AppModel.hpp"
#include "App/QtText.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SubmitResult.hpp"

namespace kestrune {

std::shared_ptr<Clock> AppModel::clock() const {
    return services_.core.clock();
}

void AppModel::clearRewindComposerRestore() {
    setRewindComposerRestore(QString());
}

} // namespace kestrune
