#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

TEST(SessionManagerSubagents, ALiveSessionHearsItsSubagentsUntilItIsDeactivated) {
    ManagerHome home;
    home.manager.bootstrap();
    const std::shared_ptr<SessionActor> session = home.manager.createSession(home.workspace);
    SubagentHost& host = *home.services.tools().subagents();

    home.model->reply({SampleEvent::textDelta("found it")});
    const std::string first = host.spawn({.parentSessionId = session->id(),
                                          .workspace = home.workspace,
                                          .prompt = "look",
                                          .background = false});
    EXPECT_TRUE(session->hasSubagentCard(first));

    home.manager.deactivateSession(session->id());
    home.model->reply({SampleEvent::textDelta("too late")});
    const std::string second = host.spawn({.parentSessionId = session->id(),
                                           .workspace = home.workspace,
                                           .prompt = "again",
                                           .background = true});
    host.waitForCompletion(second);
    // Events are delivered one at a time in order: once a later foreground spawn returns, the second
    // subagent's events have been handed out.
    home.model->reply({SampleEvent::textDelta("other")});
    host.spawn({.parentSessionId = "other", .workspace = home.workspace, .prompt = "x", .background = false});
    EXPECT_FALSE(session->hasSubagentCard(second)) << "the retired session hears nothing";
    EXPECT_FALSE(session->snapshot()->isRunning);
}

} // namespace
