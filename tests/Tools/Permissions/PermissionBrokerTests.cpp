/*
 * Drives two brokers that put questions to the user one at a time, with the test thread playing
 * the main executor. Work posted to ManualExecutor waits until runPending or pumpUntil runs it, so
 * a test decides when a request is shown, withdrawn or dropped. PermissionBroker hands back a
 * waiter from submit, so its tests need no further threads; TerminalToolsEnableBroker blocks
 * inside requestEnable while it asks, so its tests call it from threads of their own. The
 * recorders listen on the event bus and keep what was shown and withdrawn.
 */
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"

#include "Tools/ToolNotifications.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace kestrune {
namespace {

using testkit::PostedPayloads;

PermissionRequest request(std::string id, std::string sessionId) {
    PermissionRequest r;
    r.id = std::move(id);
    r.sessionId = std::move(sessionId);
    r.toolName = "search_replace";
    return r;
}

class PermissionBrokerTest : public ::testing::Test {
  protected:
    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        for (const auto& r : shown.all())
            ids.push_back(r.id);
        return ids;
    }

    // Declared in the order they depend on each other: the bus needs the executor, the broker
    // needs both, and the recorders need the bus before the first request is submitted.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<PermissionBroker> broker = std::make_shared<PermissionBroker>(main, bus);
    PostedPayloads<PermissionRequest> shown{*bus, ToolNotifications::permission};
    PostedPayloads<std::string> withdrawn{*bus, ToolNotifications::promptWithdrawn};
};

TEST_F(PermissionBrokerTest, ThreeRequestsFromTwoSessionsAreShownOneAtATimeInArrivalOrder) {
    auto a = broker->submit(request("A", "session-1"));
    auto b = broker->submit(request("B", "session-2"));
    auto c = broker->submit(request("C", "session-1"));
    EXPECT_EQ(shown.size(), 0u) << "nothing happens off the main executor";
    main->runPending();
    EXPECT_EQ(shownIds(), std::vector<std::string>{"A"});
    EXPECT_EQ(broker->queuedCount(), 2u);

    testkit::answerShown(*broker, PermissionDecision::alwaysAllowCommand);
    main->runPending();
    EXPECT_EQ(a->wait(), PermissionDecision::alwaysAllowCommand);
    EXPECT_FALSE(b->isResolved()) << "an answer covers only its own request";
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "B"}));

    // An answer carries the id of its request, so one meant for a queued request is turned down
    // with false and leaves B on show.
    EXPECT_FALSE(broker->resolve("C", PermissionDecision::allowOnce)) << "C is not the one shown";
    EXPECT_TRUE(broker->resolve("B", PermissionDecision::reject));
    main->runPending();
    EXPECT_EQ(b->wait(), PermissionDecision::reject);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "B", "C"}));

    testkit::answerShown(*broker, PermissionDecision::allowOnce);
    EXPECT_EQ(c->wait(), PermissionDecision::allowOnce);
    // C was answered and nothing is left, so this further answer must change nothing; the checks
    // after it find no pending request and still three shown.
    testkit::answerShown(*broker, PermissionDecision::reject);
    main->runPending();
    EXPECT_EQ(broker->pending(), std::nullopt);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(PermissionBrokerTest, AWithdrawnRequestIsRefusedAndTheQueueMovesOn) {
    auto a = broker->submit(request("A", "session-1"));
    auto b = broker->submit(request("B", "session-2"));
    auto c = broker->submit(request("C", "session-2"));
    main->runPending();

    broker->withdraw("B");
    main->runPending();
    EXPECT_EQ(b->wait(), PermissionDecision::reject);
    EXPECT_TRUE(withdrawn.all().empty()) << "B was never shown";

    broker->withdraw("A");
    main->runPending();
    EXPECT_EQ(a->wait(), PermissionDecision::reject);
    EXPECT_EQ(withdrawn.all(), std::vector<std::string>{"A"});
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(broker->resolve("A", PermissionDecision::allowOnce)) << "a late answer to A answers nothing";
    EXPECT_FALSE(c->isResolved());

    // Refused before it reached the main executor: never shown.
    auto d = broker->submit(request("D", "session-1"));
    // D's submission still waits on the executor when it is answered, so the broker must find it
    // resolved as it comes in and skip it.
    d->resume(PermissionDecision::reject);
    broker->withdraw("D");
    testkit::answerShown(*broker, PermissionDecision::allowOnce);
    main->runPending();
    EXPECT_EQ(c->wait(), PermissionDecision::allowOnce);
    EXPECT_EQ(broker->pending(), std::nullopt);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(PermissionBrokerTest, RequestsLeftWhenTheBrokerGoesAreRefused) {
    auto shownOne = broker->submit(request("A", "session-1"));
    auto queued = broker->submit(request("B", "session-1"));
    main->runPending();
    // Not followed by runPending, so C's submission is still queued on the executor when the
    // broker goes. The work that runs afterwards has to refuse it, or the wait below would not
    // return.
    auto inFlight = broker->submit(request("C", "session-2"));
    broker.reset();
    main->runPending();
    for (const auto& waiter : {shownOne, queued, inFlight})
        EXPECT_EQ(waiter->wait(), PermissionDecision::reject);
}

TEST_F(PermissionBrokerTest, ResolveWithNothingShownDoesNothing) {
    testkit::answerShown(*broker, PermissionDecision::allowOnce);
    EXPECT_FALSE(broker->resolve("X", PermissionDecision::allowOnce));
    main->runPending();
    EXPECT_EQ(shown.size(), 0u);
}

class TerminalToolsEnableBrokerTest : public ::testing::Test {
  protected:
    // Whatever a failed check leaves waiting is answered no, so the test fails instead of hanging.
    ~TerminalToolsEnableBrokerTest() override {
        testkit::pumpUntil(*main, [&] {
            testkit::answerShown(*broker, false);
            return std::ranges::all_of(asked, [](const std::shared_future<bool>& answer) {
                return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            });
        });
    }

    // requestEnable blocks until it is answered, and the answer needs the test thread to pump the
    // executor, so each call gets its own thread. The shared future lets both the test and the
    // destructor read one result.
    std::shared_future<bool> ask(std::string command, std::stop_token stop = {}) {
        asked.push_back(std::async(std::launch::async, [this, command, stop] {
                            return broker->requestEnable(command, stop);
                        }).share());
        return asked.back();
    }

    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<ShellToolsPreference> preference = std::make_shared<ShellToolsPreference>(defaults);
    std::shared_ptr<TerminalToolsEnableBroker> broker =
        std::make_shared<TerminalToolsEnableBroker>(main, bus, preference);
    PostedPayloads<EnableTerminalToolsRequest> shown{*bus, ToolNotifications::enableTerminalTools};
    PostedPayloads<std::string> withdrawn{*bus, ToolNotifications::promptWithdrawn};
    // Last, so destroyed first: a future from std::async waits for its thread when it goes, and
    // that thread still uses the broker above.
    std::vector<std::shared_future<bool>> asked;
};

TEST_F(TerminalToolsEnableBrokerTest, AnswersAtOnceWhileTerminalToolsAreOn) {
    EXPECT_TRUE(preference->isEnabled()) << "on while never set";
    // Called on the test thread, so it must answer without the executor, which nothing pumps
    // meanwhile.
    EXPECT_TRUE(broker->requestEnable("ls"));
    main->runPending();
    EXPECT_EQ(shown.size(), 0u);
}

TEST_F(TerminalToolsEnableBrokerTest, RequestsWhileOneIsShownShareItsAnswerAndYesTurnsTerminalToolsOn) {
    preference->setEnabled(false);
    auto first = ask("make");
    // Waits until the first question is shown before the second call starts, which fixes "make" as
    // the command in the preview.
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return shown.size() == 1; }));
    auto second = ask("make test");
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return broker->waitingCount() == 2; }));
    EXPECT_EQ(shown.size(), 1u) << "the question shown stands for both";
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    auto request = shown.all()[0];
    EXPECT_EQ(request.commandPreview, "make");
    EXPECT_EQ(request.summary, "Shell required for this step");
    EXPECT_EQ(request.id.size(), 36u);

    // A wrong id changes nothing; the right one turns the preference on and frees both callers
    // with one answer.
    EXPECT_FALSE(broker->resolve("another id", true));
    EXPECT_FALSE(preference->isEnabled());
    EXPECT_TRUE(broker->resolve(request.id, true));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(preference->isEnabled());
    EXPECT_EQ(broker->pending(), std::nullopt);
}

TEST_F(TerminalToolsEnableBrokerTest, ACallerThatStopsLeavesTheQuestionToTheOthers) {
    preference->setEnabled(false);
    std::stop_source stop;
    auto leaving = ask("make", stop.get_token());
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return shown.size() == 1; }));
    auto staying = ask("make test");
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return broker->waitingCount() == 2; }));
    stop.request_stop();
    EXPECT_FALSE(leaving.get());
    // The caller can return before its place is given up, so the count is pumped for and not read
    // at once.
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return broker->waitingCount() == 1; }));
    EXPECT_TRUE(withdrawn.all().empty()) << "still asked for the other call";
    EXPECT_TRUE(broker->resolve(shown.all()[0].id, false));
    EXPECT_FALSE(staying.get());
    EXPECT_FALSE(preference->isEnabled());
}

TEST_F(TerminalToolsEnableBrokerTest, NoLeavesTheSwitchAndAStopWithdrawsTheRequest) {
    preference->setEnabled(false);
    auto declined = ask("make");
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return shown.size() == 1; }));
    testkit::answerShown(*broker, false);
    EXPECT_FALSE(declined.get());
    EXPECT_FALSE(preference->isEnabled());

    std::stop_source stop;
    auto cancelled = ask("make", stop.get_token());
    // The recorder keeps counting: the declined question was the first, so the new one makes two,
    // and index 1 below is its id.
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return shown.size() == 2; }));
    stop.request_stop();
    EXPECT_FALSE(cancelled.get());
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return withdrawn.size() == 1; }));
    EXPECT_EQ(withdrawn.all()[0], shown.all()[1].id);
    EXPECT_EQ(broker->pending(), std::nullopt);
}

} // namespace
} // namespace kestrune
