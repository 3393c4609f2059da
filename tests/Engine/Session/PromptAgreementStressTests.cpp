#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Engine/Session/TurnTestSupport.hpp"

#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/PromptNumbering.hpp"
#include "Inference/SamplerError.hpp"
#include "Model/Records/ToolError.hpp"
#include "Storage/RewindSnapshotStore.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;

// One seeded interleaving over a session of a session manager: the test submits, queues, interjects,
// sends now, stops, starts a new conversation, compacts, rewinds, deactivates (and opens the session
// again) and lets tools finish, in a random order, while replies of text, held tool calls or errors
// come in. Every text the user types is new, so a prompt found twice was sent twice.
struct Interleaving {
    std::uint32_t seed;
    std::mt19937 random;
    ManagerHome home;
    std::shared_ptr<HeldTool> tool = std::make_shared<HeldTool>();
    std::shared_ptr<SessionActor> actor;
    std::string id;
    std::vector<std::string> keys;
    int typed = 0;
    int calls = 0;

    explicit Interleaving(std::uint32_t seed) : seed(seed), random(seed) {
        home.services.tools().registry()->registerTool(tool);
        home.manager.bootstrap();
        actor = home.manager.createSession(home.workspace);
        id = actor->id();
        for (int reply = 0; reply < 20; ++reply)
            scriptReply(reply);
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    std::string text(const char* kind) { return std::string(kind) + " " + std::to_string(++typed); }

    void scriptReply(int reply) {
        switch (pick(5)) {
        case 0:
        case 1:
            home.model->reply({Event::textDelta("answer " + std::to_string(reply))});
            return;
        case 2:
            home.model->reply({}, std::make_exception_ptr(SamplerError::http(500, "down")));
            return;
        default: {
            std::vector<Event> events{Event::textDelta("calling " + std::to_string(reply))};
            const std::string callId = "call-" + std::to_string(++calls);
            keys.push_back(callId);
            events.push_back(Event::toolCallStart(callId, std::string(HeldTool::defaultName)));
            events.push_back(heldCall(callId, callId));
            home.model->reply(std::move(events));
        }
        }
    }

    void step() {
        switch (pick(13)) {
        case 0:
        case 1:
            actor->submit(text("prompt"), {}, SubmitMode::auto_);
            return;
        case 2:
            actor->submit(text("now"), {}, SubmitMode::sendNow);
            return;
        case 3:
            actor->submit(text("steer"), {}, SubmitMode::interject);
            return;
        case 4:
            actor->submit("/stop", {}, SubmitMode::auto_);
            return;
        case 5:
            actor->submit("/new", {}, SubmitMode::auto_);
            return;
        case 6:
            actor->submit("/compact", {}, SubmitMode::auto_);
            return;
        case 7:
            rewind();
            return;
        case 8:
            deactivateAndReopen();
            return;
        case 9:
            home.followUps->runPending();
            return;
        default:
            if (!keys.empty())
                tool->release(keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))]);
            // Let the turn reach a tool or its end now and then.
            eventually([&] { return tool->running() > 0 || !actor->snapshot()->isRunning || pick(3) == 0; });
        }
    }

    // To a prompt card, conversation and files or the conversation alone; sent again when asked.
    void rewind() {
        const std::size_t cards = promptCardTexts(*actor->snapshot()).size();
        if (cards == 0)
            return;
        const auto target = static_cast<std::int64_t>(pick(static_cast<int>(cards)));
        const RewindMode mode = pick(2) == 0 ? RewindMode::all : RewindMode::conversationOnly;
        const bool resubmit = pick(2) == 0;
        try {
            const RewindResult result = actor->rewindToPrompt(target, mode, resubmit);
            if (resubmit)
                actor->submit(result.promptText, {}, SubmitMode::auto_);
        } catch (const ToolError&) {
            // Refused only when a turn that ended meanwhile took that card back (a waiting interjection
            // became a queued prompt).
            EXPECT_GE(target, static_cast<std::int64_t>(promptCardTexts(*actor->snapshot()).size()))
                << "seed " << seed << ": a prompt card is a rewind point";
        }
    }

    void deactivateAndReopen() {
        home.manager.deactivateSession(id);
        actor = home.manager.openSession(id);
    }

    bool settles() {
        for (const std::string& key : keys)
            tool->release(key);
        const bool settled =
            eventually([&] { return !actor->snapshot()->isRunning && !actor->turnBodiesRunning(); });
        home.followUps->runPending();
        return settled;
    }

    std::vector<Json> history() const {
        std::vector<Json> lines;
        const std::filesystem::path file = home.folderOf(id) / "chat_history.jsonl";
        for (const std::string& line : splitLines(readFileIfExists(file).value_or("")))
            if (!trimmed(line).empty())
                lines.push_back(parseJson(line).value_or(Json()));
        return lines;
    }

    // Cards, conversation, chat history file and rewind points tell one story of the prompts.
    void expectAgreement(const std::string& when) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + when);
        // A session opened again only to be viewed loads its conversation when a turn needs it.
        actor->ensureHistory();
        const std::shared_ptr<const SessionSnapshot> snapshot = actor->snapshot();
        const std::vector<ConversationMessage> messages = actor->messages();
        const std::vector<Json> file = history();
        const std::vector<std::string> prompts = historyPrompts(file);

        ASSERT_FALSE(file.empty());
        EXPECT_EQ(jsonString(file.front(), "type"), "system");
        EXPECT_EQ(historyPairingProblems(file), std::vector<std::string>{});
        std::set<std::string> seen;
        for (const std::string& prompt : prompts)
            EXPECT_TRUE(seen.insert(prompt).second) << prompt << " sent twice";

        EXPECT_EQ(promptCardTexts(*snapshot), prompts) << "the cards and the file";
        if (PromptNumbering::holdsCompactionSummary(messages)) {
            // Compaction folds older prompts away in memory only: the newest stay, in order.
            const std::vector<std::string> kept = conversationPrompts(messages);
            ASSERT_LE(kept.size(), prompts.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(),
                                   prompts.end() - static_cast<std::ptrdiff_t>(kept.size())))
                << "the conversation keeps the newest prompts";
        } else {
            EXPECT_EQ(historyConversationShape(file), conversationShape(messages))
                << "the file and the conversation agree line for line";
            EXPECT_EQ(unpairedToolMessages(messages), std::vector<std::string>{});
        }

        std::vector<std::string> points;
        for (const RewindPoint& point : actor->listRewindPoints()) {
            if (point.promptIndex >= static_cast<std::int64_t>(prompts.size()))
                continue;
            EXPECT_EQ(point.promptIndex, static_cast<std::int64_t>(points.size()));
            points.push_back(point.userPreview);
        }
        EXPECT_EQ(points, prompts) << "one rewind point per prompt card";
        // A stored checkpoint within the conversation belongs to the prompt of its number.
        for (const RewindPoint& stored : home.services.rewindSnapshots()->listPoints(id, home.workspace)) {
            if (stored.promptIndex < static_cast<std::int64_t>(prompts.size())) {
                EXPECT_EQ(stored.userPreview, prompts[static_cast<std::size_t>(stored.promptIndex)])
                    << "checkpoint " << stored.promptIndex;
            }
        }
    }
};

TEST(PromptAgreementStress, SeededInterleavingsKeepCardsConversationHistoryAndRewindPointsInAgreement) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        Interleaving run(seed);
        const int steps = 6 + run.pick(12);
        for (int i = 0; i < steps; ++i)
            run.step();
        ASSERT_TRUE(run.settles()) << "seed " << seed;
        run.expectAgreement("after the interleaving");

        // Opened again: the cards come from the cache or the file, the conversation from the file.
        run.deactivateAndReopen();
        ASSERT_TRUE(run.settles()) << "seed " << seed;
        run.expectAgreement("opened again");

        // Every prompt card is a point the session can go back to.
        const std::size_t cards = promptCardTexts(*run.actor->snapshot()).size();
        if (cards > 0) {
            const auto target = static_cast<std::int64_t>(run.pick(static_cast<int>(cards)));
            EXPECT_NO_THROW(run.actor->rewindToPrompt(target, RewindMode::conversationOnly, false))
                << "seed " << seed;
            run.expectAgreement("rewound");
        }
    }
}

} // namespace
