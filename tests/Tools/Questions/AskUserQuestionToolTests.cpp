/*
 * Puts questions through AskUserQuestionTool and a real AskUserBridge, and checks the text the
 * model gets back for an answer, a timeout, a stopped turn or malformed arguments. In most tests
 * the tool blocks on a second thread while the bridge posts the prompt to an event bus. The test
 * thread has to pump that bus's executor before it can see the prompt and learn its id. It then
 * ends the wait by resolving that id, advancing the virtual clock or requesting a stop, and reads
 * the result from the future. A question that ends without an answer is also announced as
 * withdrawn, which again shows only after pumping.
 */
#include "Tools/Questions/AskUserQuestionTool.hpp"

#include "Support/Uuid.hpp"
#include "Tools/InvalidArguments.hpp"
#include "Tools/ToolNotifications.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::PostedPayloads;

// An empty answer, a timeout and a stopped turn all end in this text, so the tests compare with
// the tool's own constant.
constexpr std::string_view declined = AskUserQuestionTool::declined;

// The bridge with a main executor the test pumps and time that moves only when the test says so.
class AskUserTest : public ::testing::Test {
  protected:
    // Runs the tool on another thread, as a session's turn does.
    std::future<ToolResult> ask(std::string arguments, std::stop_token stop = {}) {
        // The arguments move into the closure because the caller's string may be gone before the
        // thread reads them. A future from std::async blocks in its destructor until the call
        // returns, so a test must answer, time out or stop each question it asks.
        return std::async(std::launch::async, [this, arguments = std::move(arguments), stop] {
            return tool.run(arguments, testkit::toolContext("/tmp", "session-7"), stop);
        });
    }
    // The prompt the interface was shown, once it has been announced.
    AskUserPrompt shownPrompt(std::size_t index = 0) {
        // The index counts prompts since the fixture was built, so a second question is at 1.
        // ASSERT cannot be used in a function that returns a value; if the prompt never came, at()
        // throws instead of reading past the end.
        EXPECT_TRUE(testkit::pumpUntil(*main, [&] { return prompts.size() > index; }));
        return prompts.all().at(index);
    }
    // A wait of zero only polls, so a question still pending is reported as false without blocking
    // the test.
    static bool isDone(std::future<ToolResult>& result) {
        return result.wait_for(0s) == std::future_status::ready;
    }

    // Members are built in this order: the bus needs the executor, the bridge needs the bus and
    // the clock, and the two recorders must be listening before a test asks anything.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<AskUserBridge> bridge = std::make_shared<AskUserBridge>(bus, clock);
    AskUserQuestionTool tool{bridge};
    PostedPayloads<AskUserPrompt> prompts{*bus, ToolNotifications::askUser};
    PostedPayloads<std::string> withdrawn{*bus, ToolNotifications::promptWithdrawn};
};

// The j delimiter is needed because "(Recommended)" is followed by a quote, which would end a
// plain raw string. The first question has white space to trim; the second is empty, so its
// trimmed header is shown instead.
const std::string twoQuestions = R"j({"questions": [
    {"question": "  Which database?\n", "header": "DB", "options": [{"label": "SQLite (Recommended)"}, {"label": "Postgres"}]},
    {"question": "", "header": " Features ", "multi_select": true, "options": [{"label": "Search"}, {"label": "Sync"}]}]})j";

TEST_F(AskUserTest, TheAnswerReachesTheModelAsOneLine) {
    auto result = ask(twoQuestions);
    const AskUserPrompt prompt = shownPrompt();
    EXPECT_EQ(prompt.sessionId, "session-7");
    ASSERT_EQ(prompt.questions.size(), 2u);
    EXPECT_TRUE(isUuid(prompt.id));
    EXPECT_EQ(prompt.questions[0].question, "Which database?");
    EXPECT_EQ(prompt.questions[1].question, "Features");
    EXPECT_TRUE(prompt.questions[1].multiSelect);
    // "my own" is not among the offered labels: free text is accepted and joined to the chosen
    // label with a comma.
    EXPECT_TRUE(bridge->resolve(
        prompt.id, {{prompt.questions[0].id, {"Postgres"}}, {prompt.questions[1].id, {"Search", "my own"}}}));
    EXPECT_EQ(result.get(),
              ToolResult::ok("User has answered your questions: \"Which database?\"=\"Postgres\", "
                             "\"Features\"=\"Search, my own\". You can now continue with the "
                             "user's answers in mind."));
    EXPECT_FALSE(bridge->resolve(prompt.id, {{prompt.questions[0].id, {"again"}}})) << "answered once only";
    EXPECT_TRUE(withdrawn.all().empty());
}

// An answer is looked up under the question's id first, then under its display text: the trimmed
// question, else the trimmed header, else an empty string.
TEST(AskUserAnswers, AreFormattedByIdThenDisplayText) {
    const std::vector<AskUserQuestion> questions{{"Q1", "  First?  ", "H1", {}, false},
                                                 {"Q2", "", "  Second  ", {}, false},
                                                 {"Q3", "", std::nullopt, {}, false}};
    const std::string end = ". You can now continue with the user's answers in mind.";
    struct Case {
        const char* name;
        AskUserAnswers answers;
        std::string output;
    };
    // Questions without an answer are left out, and if none has one the result is a decline. An
    // empty list under "Q1" still counts as found, so the "yes" under "First?" is not looked at.
    // Output follows the order of the questions, not of the answers: Q1 comes before Q3.
    const Case cases[] = {
        {"cancelled", {}, std::string(declined)},
        {"only empty lists", {{"Q1", {}}, {"Q2", {}}}, std::string(declined)},
        {"unknown keys only", {{"nobody", {"x"}}}, std::string(declined)},
        {"the second of two, two labels",
         {{"Q2", {"a", "b"}}},
         "User has answered your questions: \"Second\"=\"a, b\"" + end},
        {"keyed by display text",
         {{"First?", {"yes"}}},
         "User has answered your questions: \"First?\"=\"yes\"" + end},
        {"an empty list under the id hides the display-text key",
         {{"Q1", {}}, {"First?", {"yes"}}},
         std::string(declined)},
        {"a question with no text at all",
         {{"Q3", {"z"}}},
         "User has answered your questions: \"\"=\"z\"" + end},
        {"in question order",
         {{"Q3", {"3"}}, {"Q1", {"1"}}},
         "User has answered your questions: \"First?\"=\"1\", \"\"=\"3\"" + end},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AskUserQuestionTool::describeAnswers(questions, c.answers), c.output) << c.name;
}

TEST_F(AskUserTest, ReadsOptionsAndAddsOther) {
    // In the first question "text" and "title" stand in for a label, and "desc" for a description.
    // The blank and the missing label drop their options, while the numeric label 5 is passed over
    // for "five".
    auto result = ask(R"j({"questions": [
        {"question": "Q", "options": [{"text": " From text "}, {"title": "From title", "desc": "d", "preview": " p "},
                                      {"label": "   "}, {"description": "no label"}, {"label": 5, "text": "five"}]},
        {"question": "R", "options": [{"label": "other", "description": "mine"}, {"label": "B"}]},
        {"question": "S", "options": ["not an object"], "multi_select": "true", "multiSelect": true},
        {"header": "", "question": 3}]})j");
    const AskUserPrompt prompt = shownPrompt();
    ASSERT_EQ(prompt.questions.size(), 4u);
    const auto labels = [&](std::size_t index) {
        std::vector<std::string> names;
        for (const auto& option : prompt.questions[index].options)
            names.push_back(option.label);
        return names;
    };
    EXPECT_EQ(labels(0), (std::vector<std::string>{"From text", "From title", "five", "Other"}));
    EXPECT_EQ(prompt.questions[0].options[1].description, "d");
    // Unlike a label, a preview keeps its outer spaces.
    EXPECT_EQ(prompt.questions[0].options[1].preview, " p ");
    EXPECT_EQ(prompt.questions[0].options[3].description, "Type your own answer");
    // The match with "Other" ignores case, so the model's own "other" keeps its place and no
    // second one is added.
    EXPECT_EQ(labels(1), (std::vector<std::string>{"other", "B"}));
    // The option that is not an object is skipped, which leaves just the added one.
    EXPECT_EQ(labels(2), std::vector<std::string>{"Other"});
    EXPECT_TRUE(prompt.questions[2].multiSelect);
    // A question that is not a string reads as empty text; it does not cause a refusal.
    EXPECT_EQ(prompt.questions[3].question, "");
    EXPECT_EQ(prompt.questions[3].header, "");
    bridge->resolve(prompt.id, {});
    EXPECT_EQ(result.get(), ToolResult::ok(std::string(declined)));
}

// The tool can run on the test's own thread here because it throws before it starts to wait.
TEST_F(AskUserTest, ArgumentsWithoutQuestionsAreRefusedBeforeAnythingIsShown) {
    // A missing key, a value that is not a list and a list with one bad element share a reason; an
    // empty list has its own.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "questions required"},
        {R"j({"questions": "Which?"})j", "questions required"},
        {R"j({"questions": [{"question": "a"}, 3]})j", "questions required"},
        {R"j({"questions": []})j", "at least one question required"},
    };
    for (const auto& [arguments, reason] : cases) {
        EXPECT_EQ(
            testkit::invalidArgumentsReason([&] { tool.run(arguments, testkit::toolContext("/tmp"), {}); }),
            reason)
            << arguments;
    }
    // A posted prompt would sit in the executor's queue until pumped, so the count of zero means
    // something only after this.
    main->runPending();
    EXPECT_EQ(prompts.size(), 0u);
}

TEST_F(AskUserTest, AnAnswerGivenTheMomentTheQuestionIsAnnouncedIsNotLost) {
    // An interface that answers while handling the announcement itself, on the asking thread.
    auto inlineBus = std::make_shared<EventBus>(std::make_shared<InlineExecutor>());
    auto eager = std::make_shared<AskUserBridge>(inlineBus, clock);
    // The handler runs inside the announcement, before the tool begins to wait. The bridge must
    // therefore have registered the question before announcing it, or resolve would return false.
    inlineBus->subscribe(std::string(ToolNotifications::askUser), [&](const std::any& payload) {
        const auto& prompt = std::any_cast<const AskUserPrompt&>(payload);
        EXPECT_TRUE(eager->resolve(prompt.id, {{prompt.questions[0].id, {"now"}}}));
    });
    AskUserQuestionTool eagerTool{eager};
    EXPECT_EQ(
        eagerTool.run(R"j({"questions": [{"question": "Fast?"}]})j", testkit::toolContext("/tmp"), {}),
        ToolResult::ok("User has answered your questions: \"Fast?\"=\"now\". You can now continue with the "
                       "user's answers in mind."));
    // An answer that came before the wait must leave no timeout sleeping on the clock.
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(AskUserTest, NoAnswerInTenMinutesIsADecline) {
    auto result = ask(twoQuestions);
    const AskUserPrompt prompt = shownPrompt();
    // The prompt can be seen before the tool's thread has started its timed wait. Advancing the
    // clock earlier would let the ten minutes begin from a later time.
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    clock->advance(599s);
    EXPECT_FALSE(isDone(result));
    // A result could merely be slow to arrive, so the sleeper still on the clock is the firmer
    // sign that 599 s did not end the wait; one more second makes the full 600.
    EXPECT_EQ(clock->sleeperCount(), 1u) << "still waiting after 599 s";
    clock->advance(1s);
    EXPECT_EQ(result.get(), ToolResult::ok(std::string(declined)));
    EXPECT_FALSE(bridge->resolve(prompt.id, {{prompt.questions[0].id, {"late"}}}))
        << "a late answer is ignored";
    main->runPending();
    EXPECT_EQ(withdrawn.all(), std::vector<std::string>{prompt.id});
}

TEST_F(AskUserTest, ACancelledTurnReleasesItsWaiter) {
    std::stop_source turn;
    auto result = ask(twoQuestions, turn.get_token());
    const AskUserPrompt prompt = shownPrompt();
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    turn.request_stop();
    EXPECT_EQ(result.get(), ToolResult::ok(std::string(declined)));
    // Virtual time never moved, so it was the stop that ended the wait, and it took the timeout
    // with it.
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_FALSE(bridge->resolve(prompt.id, {{prompt.questions[0].id, {"late"}}}));
    main->runPending();
    EXPECT_EQ(withdrawn.all(), std::vector<std::string>{prompt.id});
}

TEST_F(AskUserTest, PromptsOfSeveralSessionsWaitSideBySide) {
    auto first = ask(R"j({"questions": [{"question": "One?"}]})j");
    // Taking the first prompt before asking the second question fixes which index belongs to
    // which.
    const AskUserPrompt one = shownPrompt(0);
    auto second = ask(R"j({"questions": [{"question": "Two?"}]})j");
    const AskUserPrompt two = shownPrompt(1);
    EXPECT_NE(one.id, two.id);
    // The answer is keyed by display text here, which the bridge passes on as it does an id.
    EXPECT_TRUE(bridge->resolve(two.id, {{"Two?", {"b"}}}));
    EXPECT_EQ(second.get().output, "User has answered your questions: \"Two?\"=\"b\". You can now continue "
                                   "with the user's answers in mind.");
    EXPECT_FALSE(isDone(first));
    // An empty answer still resolves a waiting question, hence true, and reaches the model as a
    // decline.
    EXPECT_TRUE(bridge->resolve(one.id, {}));
    EXPECT_EQ(first.get().output, declined);
}

} // namespace
} // namespace kestrune
