/*
 * Drives a session through seeded random orders of prompts, stops and tool releases, then checks
 * that the conversation in memory and the chat history file agree. Interleaving scripts twelve
 * model replies and then plays steps against the actor, with one generator behind both. The test
 * releases the held calls, waits for the session to settle and compares the records before it
 * destroys the actor, since the messages are read through it. A seed fixes the replies and the
 * number of steps, while thread timing can still change what happens between them.
 */
#include "Engine/Session/TurnTestSupport.hpp"

#include "Engine/EngineTestSupport.hpp"
#include "Inference/SamplerError.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;

// One seeded interleaving: replies of text, held tool calls or errors; the test submits, queues,
// interjects, sends now, stops and lets tools finish in a random order, then lets everything end.
struct Interleaving {
    std::mt19937 random;
    TurnSession session;
    std::vector<std::string> keys;
    // Numbers the texts across submit, send now and interject, as in "prompt 1", "now 2", "steer
    // 3", so no two are alike and a repeated user line in the history means one prompt was
    // recorded twice.
    int prompts = 0;
    int calls = 0;

    explicit Interleaving(std::uint32_t seed) : random(seed) {
        for (int reply = 0; reply < 12; ++reply)
            scriptReply(reply);
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

    void scriptReply(int reply) {
        switch (pick(5)) {
        case 0:
        case 1:
            session.home.model->reply({Event::textDelta("answer " + std::to_string(reply))});
            return;
        case 2:
            session.home.model->reply({}, std::make_exception_ptr(SamplerError::http(500, "down")));
            return;
        default: {
            std::vector<Event> events{Event::textDelta("calling " + std::to_string(reply))};
            const int count = 1 + pick(2);
            for (int i = 0; i < count; ++i) {
                // The id doubles as the tool's key, so releasing "call-3" frees that call alone.
                // It is listed before the model makes the call; a release that comes first creates
                // the gate the call later finds.
                const std::string id = "call-" + std::to_string(++calls);
                keys.push_back(id);
                events.push_back(Event::toolCallStart(id, std::string(HeldTool::defaultName)));
                events.push_back(heldCall(id, id));
            }
            session.home.model->reply(std::move(events));
        }
        }
    }

    void step() {
        SessionActor& actor = *session.actor;
        switch (pick(8)) {
        case 0:
        case 1:
            actor.submit("prompt " + std::to_string(++prompts), {}, SubmitMode::auto_);
            return;
        case 2:
            actor.submit("now " + std::to_string(++prompts), {}, SubmitMode::sendNow);
            return;
        case 3:
            actor.submit("", {}, SubmitMode::sendNow);
            return;
        case 4:
            actor.submit("steer " + std::to_string(++prompts), {}, SubmitMode::interject);
            return;
        case 5:
            actor.cancelTurn();
            return;
        default:
            // pick(0) would ask for the range 0 to -1, hence the check for a run whose replies
            // hold no calls.
            if (!keys.empty())
                session.tool->release(keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))]);
            // Let the turn reach a tool or its end now and then.
            eventually(
                [&] { return session.tool->running() > 0 || !actor.snapshot()->isRunning || pick(3) == 0; });
        }
    }
};

// 200 seeds in batches of 25, each batch its own test, so each stays well inside its time limit under
// a thread sanitizer on a busy machine.
class TurnStress : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TurnStress, RandomInterleavingsLeaveAConsistentHistoryAndNothingParked) {
    const std::uint32_t first = GetParam();
    for (std::uint32_t seed = first; seed < first + 25; ++seed) {
        Interleaving run(seed);
        const int steps = 4 + run.pick(10);
        for (int i = 0; i < steps; ++i)
            run.step();
        // Frees calls the random steps left held; one still waiting would keep its turn running,
        // and settles would time out.
        for (const std::string& key : run.keys)
            run.session.tool->release(key);
        ASSERT_TRUE(run.session.settles()) << "seed " << seed;

        const std::vector<ConversationMessage> messages = run.session.actor->messages();
        const std::vector<Json> history = run.session.history();
        ASSERT_FALSE(history.empty()) << "seed " << seed;
        EXPECT_EQ(jsonString(history.front(), "type"), "system") << "seed " << seed;
        EXPECT_EQ(historyPairingProblems(history), std::vector<std::string>{}) << "seed " << seed;
        EXPECT_EQ(unpairedToolMessages(messages), std::vector<std::string>{}) << "seed " << seed;
        EXPECT_EQ(historyConversationShape(history), conversationShape(messages))
            << "seed " << seed << ": the file and the conversation agree line for line";
        std::set<std::string> prompts;
        for (const std::string& line : historyConversationShape(history))
            if (line.starts_with("user:")) {
                EXPECT_TRUE(prompts.insert(line).second) << "seed " << seed << ": " << line << " twice";
            }

        // Moves the actor out of the session, so nothing after this may use it.
        EXPECT_TRUE(run.session.releaseActor()) << "seed " << seed << ": a turn thread stayed parked";
        EXPECT_EQ(run.session.tool->running(), 0) << "seed " << seed;
        run.session.home.mainThread->runPending();
        EXPECT_FALSE(run.session.home.services.permissionBroker()->pending()) << "seed " << seed;
    }
}

// The end is exclusive: 1, 26 and so on to 176, eight tests. The step has to equal the 25 in the
// loop above, or seeds would overlap or be left out.
INSTANTIATE_TEST_SUITE_P(Seeds, TurnStress,
                         ::testing::Range(std::uint32_t{1}, std::uint32_t{201}, std::uint32_t{25}),
                         [](const auto& info) { return "From" + std::to_string(info.param); });

} // namespace
