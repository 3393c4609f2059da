/*
 * Fills the session list with demo sessions and later takes the live ones down. Each blueprint
 * goes through open, seed, back-date and row refresh in turn, under an id that teardown recognises
 * among the live sessions.
 */
#include "Engine/Manager/SessionManager.hpp"

#include "Engine/Demo/DemoSeed.hpp"
#include "Engine/Session/SessionActor.hpp"

namespace kestrune {

std::shared_ptr<SessionActor> SessionManager::buildDemoShowcase(const std::string& workspacePath) {
    std::shared_ptr<SessionActor> opensFirst;
    for (const DemoShowcase::SessionBlueprint& blueprint : DemoShowcase::roster()) {
        const std::string id = DemoShowcase::sessionId(blueprint);
        std::shared_ptr<SessionActor> session = createOrLoadSession(workspacePath, id);
        session->seedDemoSession(DemoSeed::of(blueprint));
        session->backdateActivity(blueprint.minutesAgo);
        refreshRow(id);
        if (blueprint.pack == DemoShowcase::ContentPack::formatting)
            opensFirst = session;
    }
    refreshRows();
    return opensFirst ? opensFirst : createOrLoadSession(workspacePath, std::nullopt);
}

void SessionManager::deactivateDemoShowcase() {
    // The ids are copied out under the lock first, because retire() removes entries from sessions_
    // and the mutex must not be held while a turn is being stopped.
    std::vector<std::string> showcase;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, actor] : sessions_)
            if (DemoShowcase::isShowcaseSession(id))
                showcase.push_back(id);
    }
    for (const std::string& id : showcase) {
        SessionClaims::Claim claim = claimOrCancel(id, {});
        retire(id, true);
    }
}

} // namespace kestrune
