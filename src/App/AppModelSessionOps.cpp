// The operations the session screen calls on the shown session and the app's state, and the user
// defaults the views reach through the app model.
#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"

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

void AppModel::showCards(CardsWanted wanted) {
    if (boundSession_)
        runShowCards(boundSession_, wanted);
}

AppFlow AppModel::runShowCards(std::shared_ptr<SessionActor> session, CardsWanted wanted) {
    auto move = onStrand(session, [session, wanted] {
        switch (wanted) {
        case CardsWanted::earlier:
            return session->showEarlierCards();
        case CardsWanted::first:
            return session->showFirstCards();
        case CardsWanted::later:
            return session->showLaterCards();
        case CardsWanted::newest:
            return session->showNewestCards();
        }
    });
    co_await move;
    // The change feed brings the same; this spares a busy feed's wait.
    showIfBound(session, session->cachedSnapshot());
}

} // namespace kestrune
