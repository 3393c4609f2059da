/*
 * Checks three independent pieces of publishing: which activity lines count as transient, the
 * counter that numbers dashboard posts, and the notification built from a session's fields. The
 * counter is the one object shared between threads here; its test first draws numbers on one
 * thread, then from four at once. The notification test compares a complete value, then sets one
 * more date to see which of the two is shown.
 */
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Publishing/DashboardSequence.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kestrune;

namespace {

TEST(ActivityLines, InTurnLinesAreTransientAndSettledOnesAreNot) {
    for (std::string_view line :
         {ActivityLines::thinking, ActivityLines::responding, ActivityLines::runningTools,
          ActivityLines::sendNow, ActivityLines::nextInQueue, ActivityLines::interjectionQueued,
          ActivityLines::incorporatingInterjection, ActivityLines::appleIntelligence,
          ActivityLines::contextFullCompacting, ActivityLines::demoReply})
        EXPECT_TRUE(ActivityLines::isTransient(line)) << line;
    // The tool name varies, so this line cannot be recognised by comparing it with a fixed text.
    EXPECT_TRUE(ActivityLines::isTransient(ActivityLines::calling("read_file")));
    for (std::string_view line :
         {ActivityLines::idle, ActivityLines::ready, ActivityLines::viewingHistory, ActivityLines::done,
          ActivityLines::failed, ActivityLines::cancelled, ActivityLines::stopped, ActivityLines::archived,
          ActivityLines::queuedAfterTurn, ActivityLines::waitingOnPlanApproval, ActivityLines::noPlanWritten,
          ActivityLines::compactingContext, ActivityLines::subagentResultQueued,
          ActivityLines::readingSubagentResult})
        EXPECT_FALSE(ActivityLines::isTransient(line)) << line;
}

TEST(ActivityLines, TransientTestTrimsAndIsCaseSensitive) {
    // "Calling" passes without a tool name and "Recalling" fails, so the word counts only at the
    // start of the trimmed line. "Demo" fails because the demo line needs more than its first
    // word. Empty and blank lines are not transient.
    const std::vector<std::pair<std::string, bool>> cases{
        {"  Thinking…\n", true}, {"thinking…", false}, {"", false},           {" \n", false},
        {"Calling", true},       {"Recalling", false}, {"Demo reply…", true}, {"Demo", false},
    };
    for (const auto& [line, transient] : cases)
        EXPECT_EQ(ActivityLines::isTransient(line), transient) << line;
    EXPECT_EQ(ActivityLines::calling("grep"), "Calling grep…");
}

TEST(DashboardSequence, RisesAcrossEveryActorOfTheProcess) {
    DashboardSequence sequence;
    // A session's first actor posts twice, is dropped, and its next actor goes on counting.
    const std::uint64_t first = sequence.next();
    const std::uint64_t second = sequence.next();
    const std::uint64_t afterRecreation = sequence.next();
    EXPECT_EQ(first, 1u);
    EXPECT_LT(first, second);
    EXPECT_LT(second, afterRecreation);

    // Sized before any thread starts, so the references the threads capture stay valid. Each
    // thread fills its own vector, which leaves the sequence as the only object they contend for.
    std::vector<std::vector<std::uint64_t>> seen(4);
    std::vector<std::thread> actors;
    for (auto& numbers : seen)
        actors.emplace_back([&sequence, &numbers] {
            for (int i = 0; i < 1'000; ++i)
                numbers.push_back(sequence.next());
        });
    // The vectors may be read only after the joins; before that the threads could still be pushing
    // to them.
    for (std::thread& actor : actors)
        actor.join();
    std::vector<std::uint64_t> all;
    for (const auto& numbers : seen) {
        // One thread must see its own numbers rise, even while the others take numbers in between.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    std::sort(all.begin(), all.end());
    // After sorting, equal numbers would be neighbours, so finding none proves that no two calls
    // got the same number.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Three numbers were drawn before the threads, and 4 × 1,000 follow: 4 to 4,003. With 4,000
    // distinct values, these two ends also prove that there are no gaps.
    EXPECT_EQ(all.front(), 4u);
    EXPECT_EQ(all.back(), 4'003u);
}

TEST(SessionDashboardNotification, CarriesTheRowOfTheSession) {
    DashboardFields fields;
    fields.summary.info = {"abc", "/work/project"};
    fields.summary.generatedTitle = "Fix the build";
    fields.summary.pinned = true;
    fields.summary.updatedAt = Date{std::chrono::milliseconds{1'000}};
    fields.state = AgentRuntimeState::working;
    fields.activityLine = "Thinking…";
    fields.model = "zori-4";
    fields.isRunning = true;
    fields.contextTokensEstimate = 1'234;

    const SessionDashboardNotification notification = SessionDashboardNotification::make(fields, 7);
    EXPECT_EQ(SessionDashboardNotification::name, "Kestrune.sessionDashboard");
    // The expected values go by position, so adding or moving a member of the struct means
    // changing this list too. The date is updatedAt because lastActiveAt is not set yet.
    EXPECT_EQ(notification,
              (SessionDashboardNotification{"abc", 7, AgentRuntimeState::working, "Thinking…", "zori-4", true,
                                            1'234, "Fix the build", "/work/project", true, false,
                                            Date{std::chrono::milliseconds{1'000}}}));

    // Once lastActiveAt is set it takes the place of updatedAt: 2,000 ms is shown, not 1,000.
    fields.summary.lastActiveAt = Date{std::chrono::milliseconds{2'000}};
    EXPECT_EQ(SessionDashboardNotification::make(fields, 8).updatedAt,
              Date{std::chrono::milliseconds{2'000}});
}

} // namespace
