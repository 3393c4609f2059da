/*
 * Runs the manager's demo showcase build against a temporary home and checks what it leaves
 * behind. A hook notes each session as it is attached, so the tests can compare build order with
 * the order of the dashboard rows, and both with the summaries in storage. Times are exact offsets
 * from the home's virtual clock, which moves only when a test advances it. The later tests build a
 * second time over live sessions, and build with one session's folder blocked.
 */
#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// A demo-mode home whose manager records the sessions it makes live, in order.
struct DemoManagerHome : ManagerHome {
    // Held while the hook appends to the list, so appends from different threads cannot overlap.
    std::mutex madeMutex;
    std::vector<std::string> made;

    DemoManagerHome() {
        // The demo flag and the hook are both set before bootstrap, so whatever it reads or
        // attaches already sees them.
        DemoModeStore(defaults).setActive(true);
        onAttach = [this](SessionActor& actor) {
            std::lock_guard lock(madeMutex);
            made.push_back(actor.id());
        };
        manager.bootstrap();
    }
};

std::vector<std::string> showcaseRowIds(const std::vector<DashboardRow>& rows) {
    std::vector<std::string> ids;
    for (const DashboardRow& row : rows)
        ids.push_back(row.id);
    return ids;
}

TEST(DemoShowcaseBuild, BuildsTheRosterInOrderAndReturnsTheFormattingShowcase) {
    DemoManagerHome home;
    const std::shared_ptr<SessionActor> first = home.manager.buildDemoShowcase(home.workspace);
    EXPECT_EQ(first->id(), "demo-show-format");

    EXPECT_EQ(home.made, (std::vector<std::string>{"demo-show-format", "demo-show-plan", "demo-show-agents",
                                                   "demo-show-tools", "demo-show-ship", "demo-show-guide",
                                                   "demo-show-archive"}));
    // Pinned first, then by state, then the most recently active.
    const std::vector<DashboardRow> rows = home.manager.currentRows();
    // Differs from build order: the plan session moves from second to first, and the guide, built
    // after the ship session, comes before it.
    EXPECT_EQ(
        showcaseRowIds(rows),
        (std::vector<std::string>{"demo-show-plan", "demo-show-format", "demo-show-agents", "demo-show-tools",
                                  "demo-show-guide", "demo-show-ship", "demo-show-archive"}));
    const struct {
        std::string id;
        AgentRuntimeState state;
        std::string activity;
        std::int64_t tokens;
        std::chrono::seconds ago;
    } expected[]{
        {"demo-show-plan", AgentRuntimeState::needsInput, "Waiting on plan approval", 68200, 5min},
        {"demo-show-agents", AgentRuntimeState::working, "3 subagents · explore + plan", 91400, 30s},
        {"demo-show-archive", AgentRuntimeState::inactive, "Viewing history", 8900, std::chrono::days(4)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const auto row = std::ranges::find(rows, e.id, &DashboardRow::id);
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->state, e.state);
        EXPECT_EQ(row->activityLine, e.activity);
        EXPECT_EQ(row->contextTokensUsed, e.tokens);
        EXPECT_EQ(row->modelId, "demo-guide");
        // Exact equality works because the clock stands still in this test: the plan row must read
        // now minus 5 minutes.
        EXPECT_EQ(row->updatedAt, home.clock->now() - e.ago);
        const auto stored = home.services.sessions().findSummary(e.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->lastActiveAt, home.clock->now() - e.ago) << "back-dated on disk";
    }

    const auto archive = home.manager.liveSession("demo-show-archive");
    ASSERT_TRUE(archive);
    // An archived session is live, so it can be looked up, yet it has not been activated.
    EXPECT_FALSE(archive->isActivated());
    EXPECT_TRUE(archive->snapshot()->summary.archived);

    const auto plan = home.manager.liveSession("demo-show-plan")->snapshot();
    ASSERT_TRUE(plan->pendingPlanApproval);
    EXPECT_EQ(plan->pendingPlanApproval->revision, 1u);
    EXPECT_TRUE(plan->pendingPlanApproval->hasPlan);
    EXPECT_EQ(plan->pendingPlanApproval->content, DemoShowcase::demoPlan());
    EXPECT_TRUE(plan->planModeActive);
}

TEST(DemoShowcaseBuild, BuildingAgainReseedsTheSameSessionsAndKeepsWhatTheyGained) {
    DemoManagerHome home;
    home.manager.buildDemoShowcase(home.workspace);
    const auto plan = home.manager.liveSession("demo-show-plan");
    const std::string firstApproval = plan->snapshot()->pendingPlanApproval->id;
    const auto ship = home.manager.liveSession("demo-show-ship");
    // The demo backend answers, pausing between pieces on the virtual clock.
    ship->submit("hello", {}, SubmitMode::auto_);
    // Each poll moves the clock 20 ms; without that the answer's pauses would not elapse and the
    // session would stay running.
    ASSERT_TRUE(eventually([&] {
        home.clock->advance(20ms);
        return !ship->snapshot()->isRunning;
    }));
    const std::size_t gained = ship->messages().size();
    // Separates old dates from reseeded ones: if the answer ended at T, the ship session must now
    // read T + 1h - 18min = T + 42min.
    home.clock->advance(1h);

    home.manager.buildDemoShowcase(home.workspace);
    EXPECT_EQ(home.made.size(), 7u) << "the live sessions were reused";
    EXPECT_EQ(home.manager.liveSession("demo-show-ship"), ship);
    // Messages and scrollback are checked apart: the conversation keeps the answer, while the
    // cards return to exactly the scripted number.
    EXPECT_EQ(ship->messages().size(), gained);
    const auto snapshot = ship->snapshot();
    EXPECT_EQ(snapshot->scrollback.size(),
              DemoShowcase::scrollback(DemoShowcase::ContentPack::shipping).size())
        << "the scripted cards are back";
    EXPECT_EQ(snapshot->summary.lastActiveAt, home.clock->now() - 18min);
    const auto approval = plan->snapshot()->pendingPlanApproval;
    ASSERT_TRUE(approval);
    // A new id with revision 1 means a fresh approval request, not a second revision of the
    // earlier one.
    EXPECT_NE(approval->id, firstApproval);
    EXPECT_EQ(approval->revision, 1u);
}

TEST(DemoShowcaseBuild, AShowcaseThatCannotBeMadeStopsTheBuild) {
    {
        // The plain base home is needed here, since the derived one bootstraps in its constructor.
        ManagerHome home;
        EXPECT_THROW(home.manager.buildDemoShowcase(home.workspace), SessionManagerError)
            << "not bootstrapped";
    }
    DemoManagerHome home;
    // A file where the third showcase's folder would go.
    const std::filesystem::path blocked = home.folderOf("demo-show-agents");
    std::filesystem::create_directories(blocked.parent_path());
    writeFileAtomically(blocked, "not a folder");
    EXPECT_ANY_THROW(home.manager.buildDemoShowcase(home.workspace));
    // The third session fails, so the two before it stay live and the fourth is not reached:
    // nothing is rolled back.
    EXPECT_EQ(home.made, (std::vector<std::string>{"demo-show-format", "demo-show-plan"}));
    EXPECT_TRUE(home.manager.liveSession("demo-show-plan"));
    EXPECT_FALSE(home.manager.liveSession("demo-show-tools"));
}

} // namespace
