/*
 * Drives whole turns through the tool loop: a scripted reply asks for calls, the tools run, their
 * results are recorded, and the next reply is requested until one has no calls or the round limit
 * is reached. The held tool blocks on a key until the test releases it, which lets a test fix the
 * order of events or act in the middle of a round. The outcome is compared in the conversation
 * messages, the history lines and the snapshot's cards. A rule shared by many tests is that a
 * recorded call keeps a matching result, also when the turn is stopped or compacted.
 */
#include "Engine/Session/TurnTestSupport.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Tools/Subagents/SpawnSubagentTool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ranges>

#include <sys/resource.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;

// Flattens each card to kind, id, status and streaming state, for example "tool:c2:done:still".
// Ids are cut to eight characters, so short scripted ids stay whole, and a card without a status
// leaves that part empty.
std::vector<std::string> shownCards(const SessionSnapshot& snapshot) {
    std::vector<std::string> shown;
    for (const Scrollback::Card& card : snapshot.scrollback)
        shown.push_back(std::string(rawValue(card->kind)) + ":" + card->id.substr(0, 8) + ":" +
                        card->status.value_or("") + ":" + (card->isStreaming ? "streaming" : "still"));
    return shown;
}

// Leaves out system messages, so the expected lists need not repeat the system prompt.
std::vector<std::string> conversationTexts(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> texts;
    for (const ConversationMessage& message : messages)
        if (message.role != MessageRole::system)
            texts.push_back(message.content);
    return texts;
}

// Keeps the order of the conversation, which is the order of recording, and pairs each id with its
// output, as in "c2=ran second".
std::vector<std::string> toolResultOrder(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> order;
    for (const ConversationMessage& message : messages)
        if (message.role == MessageRole::tool)
            order.push_back(message.toolCallId.value_or("") + "=" + message.content);
    return order;
}

TEST(TurnLoop, ResultsAreRecordedInTheOrderTheCallsFinished) {
    TurnSession session;
    session.home.model->reply({Event::textDelta("Looking"), Event::toolCallStart("c1", "held_probe"),
                               Event::toolCallStart("c2", "held_probe"), heldCall("c1", "first"),
                               heldCall("c2", "second")});
    session.home.model->reply({Event::textDelta("All done")});
    session.actor->submit("go", {}, SubmitMode::auto_);
    // Both calls have to be running before either is released; this also shows that one round runs
    // its calls side by side.
    ASSERT_TRUE(
        eventually([&] { return session.tool->started("first") && session.tool->started("second"); }));
    EXPECT_EQ(session.snapshot()->activityLine, "Running tools…");
    session.tool->release("second");
    // Makes sure that the second call has ended before the first is let go. Without this wait both
    // could finish in either order and the expected record would depend on chance.
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 1; }));
    session.tool->release("first");
    ASSERT_TRUE(session.settles());

    const std::vector<ConversationMessage> messages = session.actor->messages();
    EXPECT_EQ(toolResultOrder(messages), (std::vector<std::string>{"c2=ran second", "c1=ran first"}));
    // Index 2 is the assistant message, after the system message and the prompt. Its call list
    // keeps c1 first although c2 finished first.
    EXPECT_EQ(messages[2].toolCalls.at(0).id, "c1") << "the reply keeps its calls in their own order";
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:go", "assistant:Looking", "function_call_output:c2",
                                        "function_call_output:c1", "assistant:All done"}));
    // Index 3 is the first line after the reply, so it holds the result that was recorded first,
    // that of c2.
    const Json resultLine = session.history()[3];
    EXPECT_EQ(resultLine.at("name"), HeldTool::defaultName);
    EXPECT_EQ(resultLine.at("output"), "ran second");

    const auto snapshot = session.snapshot();
    const std::vector<std::string> cards = shownCards(*snapshot);
    // The five cards are the prompt, "Looking", c1, c2 and "All done". Cards stay in call order,
    // so index 3 is c2 even though its result came first.
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[3], "tool:c2:done:still");
    EXPECT_EQ(snapshot->card("c1")->body, toolCardBody(R"({"key":"first"})", "ran first"));
    EXPECT_TRUE(snapshot->card("c1")->isCollapsed);
    EXPECT_EQ(snapshot->scrollback.back()->body, "All done")
        << "the next round streams into a card of its own";
    EXPECT_EQ(snapshot->scrollback[1]->body, "Looking");
    EXPECT_TRUE(historyPairingProblems(session.history()).empty());
}

TEST(TurnLoop, TheFortiethToolRoundEndsThePromptWithAVisibleNote) {
    TurnSession session;
    // Released ahead of the first call, so none of the calls below blocks on the key they share.
    session.tool->release("k");
    // The replies follow the constant while the checks below spell out 40, so changing the limit
    // fails this test until the expected numbers are changed too.
    for (int round = 0; round < TurnRun::maxToolRounds; ++round)
        session.home.model->reply({heldCall("c" + std::to_string(round), "k")});
    // One reply more than the limit allows: a further round would find an answer here and show up
    // as a 41st request.
    session.home.model->reply({Event::textDelta("never asked")});
    session.actor->submit("loop", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    EXPECT_EQ(session.home.model->requests().size(), 40u);
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    const Scrollback::Card note = snapshot->scrollback.back();
    EXPECT_EQ(note->kind, ScrollbackEntryKind::system);
    EXPECT_EQ(note->title, "Tool round limit");
    EXPECT_NE(note->body.find("40 tool rounds"), std::string::npos);
    const std::vector<Json> history = session.history();
    // The system line and the prompt make 2, and each round adds an assistant line and a result
    // line: 2 + 2 * 40 = 82. The note about the limit is shown as a card but adds no line.
    EXPECT_EQ(history.size(), 2u + 2u * 40u) << "the 40th round's results are recorded";
    EXPECT_EQ(jsonString(history.back(), "type"), "function_call_output");
}

TEST(TurnLoop, RepliesWithoutTextOrWithoutAnythingAreRecordedAsTheyCame) {
    TurnSession session;
    session.home.model->reply({});
    session.actor->submit("empty", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    // No message is recorded for nothing; the user is told the model returned nothing, in place of the
    // empty answer card.
    EXPECT_EQ(session.historyShape(), (std::vector<std::string>{"system", "user:empty", "card:system"}));
    // The prompt and the note make two; an empty answer card left behind would make three.
    ASSERT_EQ(session.snapshot()->scrollback.size(), 2u);
    EXPECT_EQ(session.snapshot()->scrollback.back()->body, "The model returned nothing. Try again.");
    EXPECT_EQ(session.snapshot()->activityLine, "Done");

    session.home.model->reply({Event::thinkingDelta("pondering")});
    session.actor->submit("think", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    // Unlike the empty reply, reasoning alone is recorded as a message: its content is empty, the
    // thought has a field of its own, and the tool_calls key is absent rather than an empty list.
    const Json reasoning = session.history().back();
    EXPECT_EQ(reasoning.at("content"), "");
    EXPECT_EQ(reasoning.at("thinking"), "pondering");
    EXPECT_FALSE(reasoning.contains("tool_calls"));
    EXPECT_EQ(session.actor->messages().back().thinking, "pondering");
    // A copy of the list, so that the iterator found in it stays valid after the temporary
    // snapshot pointer is gone.
    const auto cards = session.snapshot()->scrollback;
    const auto thought = std::ranges::find(cards, ScrollbackEntryKind::thinking, &ScrollbackEntry::kind);
    ASSERT_NE(thought, cards.end());
    EXPECT_EQ((*thought)->title, "Thought");
    EXPECT_TRUE((*thought)->isCollapsed);

    session.tool->release("k");
    session.home.model->reply({Event::toolCallStart("c9", "held_probe"), heldCall("c9", "k")});
    session.home.model->reply({Event::textDelta("ok")});
    session.actor->submit("call", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    const auto snapshot = session.snapshot();
    const std::vector<std::string> ids = cardIds(*snapshot);
    const auto callCard = std::ranges::find(ids, "c9");
    ASSERT_NE(callCard, ids.end());
    // The answer card stands directly before the card of the reply's first call. Stepping back one
    // is in range because the cards of the earlier prompts come before it.
    const Scrollback::Card emptyAnswer = snapshot->card(*(callCard - 1));
    EXPECT_EQ(emptyAnswer->kind, ScrollbackEntryKind::assistant);
    EXPECT_EQ(emptyAnswer->body, "") << "a reply of calls keeps its answer card";
    EXPECT_FALSE(emptyAnswer->isStreaming);
}

TEST(TurnLoop, SendNowDuringAToolRoundAnswersEveryCallBeforeTheNewPrompt) {
    TurnSession session;
    session.home.model->reply({Event::toolCallStart("c1", "held_probe"),
                               Event::toolCallStart("c2", "held_probe"), heldCall("c1", "fast"),
                               heldCall("c2", "slow")});
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->started("fast") && session.tool->started("slow"); }));
    session.tool->release("fast");
    // The fast call has to end by itself before the stop, so that c1 keeps its real result and
    // only c2 is cancelled.
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 1; }));

    // The slow call still holds the round open, so no request can take this reply before sendNow
    // stops the turn.
    session.home.model->reply({Event::textDelta("fresh answer")});
    session.actor->sendNow("new prompt", {});
    // The test does not release "slow", so the count can reach zero only if the stop itself ends
    // the call.
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 0; })) << "the slow call was stopped";
    ASSERT_TRUE(session.settles());

    // Both outputs come before the new prompt. The cancelled call gets an output line as well,
    // since otherwise c2 would stay unanswered in the history.
    EXPECT_EQ(
        session.historyShape(),
        (std::vector<std::string>{"system", "user:go", "assistant:", "function_call_output:c1",
                                  "function_call_output:c2", "user:new prompt", "assistant:fresh answer"}));
    EXPECT_TRUE(historyPairingProblems(session.history()).empty());
    EXPECT_EQ(session.history()[4].at("output"),
              "Cancelled: the turn was stopped before this tool call finished.");
    // The conversation and the request sent for the new prompt are checked separately, so a pair
    // lost while the request is built is noticed too.
    EXPECT_TRUE(unpairedToolMessages(session.actor->messages()).empty());
    EXPECT_TRUE(unpairedToolMessages(session.home.model->requests().at(1).messages).empty());
    EXPECT_EQ(session.snapshot()->card("c1")->status, "done");
    EXPECT_EQ(session.snapshot()->card("c2")->status, "error");
    EXPECT_EQ(session.snapshot()->activityLine, "Done");
    EXPECT_TRUE(session.releaseActor());
}

TEST(TurnLoop, CompactingWhileAToolRunsKeepsTheCallForItsResult) {
    TurnSession session;
    session.home.model->reply({Event::toolCallStart("c1", "held_probe"), heldCall("c1", "slow")});
    session.home.model->reply({Event::textDelta("Read it")});
    // Over the aggressive target of the model, so "/compact" has to cut the conversation down.
    session.actor->submit("go " + std::string(800'000, 'x'), {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->started("slow"); }));
    // Measured while the call is running, so that the comparison after "/compact" shows the effect
    // of the compaction alone.
    const std::int64_t before = TokenEstimate::total(session.actor->messages());

    // The command is carried out at once, even though a turn is running; a prompt submitted now
    // would wait in the queue.
    EXPECT_EQ(session.actor->submit("/compact", {}, SubmitMode::auto_), SubmitResult::handledLocally());
    const std::vector<ConversationMessage> compacted = session.actor->messages();
    ASSERT_LT(TokenEstimate::total(compacted), before) << "the conversation was compacted";
    ASSERT_FALSE(compacted.empty());
    // The call has no result yet, so its message has to outlive the cut. If it were dropped, the
    // result recorded later would refer to a call that the conversation no longer holds.
    ASSERT_EQ(compacted.back().toolCalls.size(), 1u) << "the running call stays in the kept tail";
    EXPECT_EQ(compacted.back().toolCalls[0].id, "c1");
    EXPECT_EQ(session.snapshot()->activityLine, "Running tools…") << "the turn's line returns";

    session.tool->release("slow");
    ASSERT_TRUE(session.settles());
    EXPECT_TRUE(unpairedToolMessages(session.actor->messages()).empty());
    const std::vector<ConversationMessage> sent = session.home.model->requests().at(1).messages;
    EXPECT_TRUE(unpairedToolMessages(sent).empty());
    // toolCallId is optional, so the wanted id is wrapped the same way; messages without one do
    // not match.
    const auto result =
        std::ranges::find(sent, std::optional<std::string>("c1"), &ConversationMessage::toolCallId);
    ASSERT_NE(result, sent.end()) << "the model is told what the call it made returned";
    EXPECT_EQ(result->content, "ran slow");
    // Guards the step back on the next line: a result in first place would have no message before
    // it.
    ASSERT_NE(result, sent.begin());
    EXPECT_EQ((result - 1)->toolCalls.at(0).id, "c1");

    EXPECT_EQ(session.snapshot()->activityLine, "Done");
    // With no turn running there is no activity line to restore, so the compaction must leave
    // "Done" as it was.
    session.actor->submit("/compact", {}, SubmitMode::auto_);
    EXPECT_EQ(session.snapshot()->activityLine, "Done") << "an idle session keeps its settled line";
}

TEST(TurnLoop, EachTodoWriteReachesTheSessionsTodoList) {
    TurnSession session;
    // The first write creates item 1. The second names it by id with only a new status, so its
    // text "read" is kept, and it adds item 2, whose missing status becomes pending.
    session.home.model->reply({Event::toolCallFinish(
        {"t1", "todo_write", R"({"todos":[{"id":"1","content":"read","status":"in_progress"}]})"})});
    session.home.model->reply({Event::toolCallFinish(
        {"t2", "todo_write",
         R"({"todos":[{"id":"1","status":"completed"},{"id":"2","content":"write"}]})"})});
    session.home.model->reply({Event::textDelta("Planned")});
    session.actor->submit("plan", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    const std::vector<TodoItem> expected{{"1", "read", TodoStatus::completed},
                                         {"2", "write", TodoStatus::pending}};
    EXPECT_EQ(session.actor->cachedSnapshot()->todos, expected) << "the published snapshot shows the list";
}

// Many writes of the list in one reply: the last in the reply's order is the list that stays, and the
// writes' results are recorded in that order, whatever else the round runs beside them.
TEST(TurnLoop, TheLastTodoWriteOfAReplyIsTheListThatStays) {
    // With this many writes in one round, results taken in the order of finishing would hardly
    // come out in the order of the reply by luck.
    constexpr int writes = 300;
    TurnSession session;
    std::vector<SampleEvent> reply;
    std::vector<std::string> writeIds;
    for (int i = 0; i < writes; ++i) {
        // Ids run from w0 to w299. Each write has merge set to false and replaces the whole list,
        // so the final list shows which write was applied last.
        const std::string id = "w" + std::to_string(i);
        writeIds.push_back(id);
        reply.push_back(Event::toolCallFinish(
            {id, "todo_write",
             R"({"merge":false,"todos":[{"id":"1","content":"write )" + std::to_string(i) + R"("}]})"}));
        // At i = 150 a held call is placed between the writes, so the round has a slow neighbour
        // of another tool while the list is being written.
        if (i == writes / 2)
            reply.push_back(heldCall("h", "beside"));
    }
    session.home.model->reply(std::move(reply));
    session.home.model->reply({Event::textDelta("Planned")});
    session.actor->submit("plan", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->started("beside"); }));
    session.tool->release("beside");
    ASSERT_TRUE(session.settles());

    // The last index is 299, so "write 299" has to be the single item left.
    const std::vector<TodoItem> last{{"1", "write " + std::to_string(writes - 1), TodoStatus::pending}};
    EXPECT_EQ(session.actor->cachedSnapshot()->todos, last);
    std::vector<std::string> recorded;
    // The held call's entry is "h=ran beside" and is left out by the prefix; for the writes, the
    // part before "=" is the id.
    for (const std::string& result : toolResultOrder(session.actor->messages()))
        if (result.starts_with("w"))
            recorded.push_back(result.substr(0, result.find('=')));
    EXPECT_EQ(recorded, writeIds);
}

TEST(TurnLoop, StoppingATurnReleasesTheQuestionsItWaitsOn) {
    // Two ways for a call to wait on the user: a tool that needs permission, and a tool that asks
    // a question. Each names the event that tells the test the turn is now waiting.
    const struct {
        const char* name;
        ToolCallSpec call;
        std::string_view announcement;
    } cases[]{
        {"permission", {"c1", "guarded_probe", R"({"key":"x"})"}, "Kestrune.permission"},
        {"question",
         {"c1", "ask_user_question", R"({"questions":[{"question":"Which?","options":[{"label":"A"}]}]})"},
         "Kestrune.askUser"},
    };
    for (const auto& c : cases) {
        TurnSession session;
        session.home.services.tools().registry()->registerTool(
            std::make_shared<HeldTool>("guarded_probe", false));
        // Atomic because the event may be raised on another thread than the one polling the count.
        std::atomic<int> asked = 0;
        session.home.services.eventBus()->subscribe(std::string(c.announcement),
                                                    [&](const std::any&) { ++asked; });
        session.home.model->reply({Event::toolCallFinish(c.call)});
        session.actor->submit("ask me", {}, SubmitMode::auto_);
        // The main thread's work is run on each poll because the test has no loop of its own to do
        // it. Waiting for the event makes the stop hit a turn that is already parked on the user,
        // not one that is still on its way there.
        ASSERT_TRUE(eventually([&] {
            session.home.mainThread->runPending();
            return asked > 0;
        })) << c.name;

        session.actor->cancelTurn();
        // The actor can be released only when the turn no longer holds it, so this fails if the
        // stopped turn still waits for an answer.
        EXPECT_TRUE(session.releaseActor()) << c.name << ": the turn stayed parked";
        session.home.mainThread->runPending();
        // The stop has to withdraw the request as well; otherwise the user could still be asked on
        // behalf of a turn that is over.
        EXPECT_FALSE(session.home.services.permissionBroker()->pending()) << c.name;
        EXPECT_EQ(session.home.services.permissionBroker()->queuedCount(), 0u) << c.name;
        EXPECT_EQ(session.historyShape(), (std::vector<std::string>{"system", "user:ask me",
                                                                    "assistant:", "function_call_output:c1"}))
            << c.name;
    }
}

// Stands in for spawn_subagent: answers its "out" argument (an error when "fail" is set).
class SpawnStandIn : public BuiltInTool {
  public:
    SpawnStandIn() : BuiltInTool(makeDefinition()) {}
    // Arguments that do not parse count as an empty object. A run_id is handed on under the real
    // tool's metadata key, which is how a failed result can point to the card of its run.
    ToolResult run(const std::string& argumentsJSON, const ToolContext&, std::stop_token) const override {
        const Json arguments = parseJson(argumentsJSON).value_or(Json::object());
        const std::string out = jsonString(arguments, "out");
        ToolResult result = jsonBool(arguments, "fail") ? ToolResult::fail(out) : ToolResult::ok(out);
        if (const std::string run = jsonString(arguments, "run_id"); !run.empty())
            result.metadata[std::string(SpawnSubagentTool::subagentIdMetadata)] = run;
        return result;
    }

  private:
    // Static because the base class is built from its result, before the object's own members may
    // be used. The name is that of the real tool, so the turn treats these calls as spawns.
    static ToolDefinition makeDefinition() {
        ToolDefinition definition;
        definition.name = "spawn_subagent";
        definition.isReadOnly = true;
        return definition;
    }
};

TEST(TurnLoop, SpawnedSubagentsGetTheirOwnCards) {
    // The prefix has 30 characters, so a body cut at 400 holds the prefix, 370 times "y" and the
    // ellipsis. The line break and "end" lie beyond the cut.
    const std::string longOutput = "Subagent started: longrun-777 " + std::string(500, 'y') + "\nend";
    // The card's id is the word after "Subagent started: ", so "fore-1234" names a card, while
    // "short" is not taken as an id and gives none. Missing arguments fall back to the title
    // "subagent", the type general-purpose and a background run. A call that fails without naming
    // a run keeps its own id, call-1.
    const struct {
        const char* name;
        std::string arguments;
        // "<id>|<kind>|<title>|<type>|<status>|<activity>|<background>|<collapsed>|<streaming>", or "" for
        // none.
        std::string card;
        // The text of the subagent's card. A line break in the output becomes a space ("found\nit"
        // is shown as "found it"), and a background start has no text yet.
        std::string body;
        // Puts the run's card in place before the turn; the result then has to update that card
        // instead of adding another.
        bool existingCard = false;
    } cases[]{
        {"foreground success",
         R"({"description":" Survey ","subagent_type":"explore","background":false,"out":"Subagent started: fore-1234 found\nit"})",
         "fore-1234|subagent|Survey|explore|completed|Done|0|1|0", "Subagent started: fore-1234 found it"},
        {"background start", R"({"description":"Bg","out":"Subagent started: back-5678 running"})",
         "back-5678|subagent|Bg|general-purpose|running|Starting…|1|1|1", ""},
        {"failed before it started", R"({"description":"Broken","fail":true,"out":"no budget"})",
         "call-1|subagent|Broken|general-purpose|error|Failed|1|0|0", "no budget"},
        // Failed before the tool runs: the model is told what was wrong.
        {"arguments that are not JSON", "not json",
         "call-1|subagent|subagent|general-purpose|error|Failed|1|0|0",
         "The arguments of this call are not valid JSON (parse error at line 1, column 2: syntax error while "
         "parsing value - invalid literal; last read: 'no'). Send the call again with its arguments as one "
         "JSON "
         "object."},
        {"success without an id", R"({"out":"Subagent started: short"})", "", ""},
        {"long foreground report",
         R"({"background":false,"out":")" + std::string("Subagent started: longrun-777 ") +
             std::string(500, 'y') + R"(\nend"})",
         "longrun-777|subagent|subagent|general-purpose|completed|Done|0|1|0",
         (longOutput.substr(0, 400) + "…")},
        {"its start event came first", R"({"background":false,"out":"Subagent started: early-0001 report"})",
         "early-0001|subagent|from the event|general-purpose|completed|Done|0|0|0",
         "Subagent started: early-0001 report", true},
        // The run's own card tells of its failure: no second card counts it twice.
        {"a foreground run that failed",
         R"({"background":false,"fail":true,"out":"Subagent failed: Survey","run_id":"early-0001"})",
         "early-0001|subagent|from the event|general-purpose|||0|0|0", "", true},
    };
    for (const auto& c : cases) {
        TurnSession session;
        session.home.services.tools().registry()->registerTool(std::make_shared<SpawnStandIn>());
        if (c.existingCard) {
            ScrollbackEntry started = card("early-0001", ScrollbackEntryKind::subagent);
            started.title = "from the event";
            started.isStreaming = false;
            started.subagentType = "general-purpose";
            session.actor->appendScrollback(started);
        }
        session.home.model->reply({Event::toolCallStart("call-1", "spawn_subagent"),
                                   Event::toolCallFinish({"call-1", "spawn_subagent", c.arguments})});
        session.home.model->reply({Event::textDelta("ok")});
        session.actor->submit("spawn", {}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles()) << c.name;

        const auto snapshot = session.snapshot();
        // Gathers the subagent cards in a list, so that a second card for the same run makes the
        // comparison fail.
        std::vector<std::string> subagents;
        std::string body;
        for (const Scrollback::Card& shown : snapshot->scrollback) {
            EXPECT_FALSE(shown->kind == ScrollbackEntryKind::tool) << c.name << ": the call's own card went";
            if (shown->kind != ScrollbackEntryKind::subagent)
                continue;
            subagents.push_back(shown->id + "|" + std::string(rawValue(shown->kind)) + "|" + shown->title +
                                "|" + shown->subagentType.value_or("") + "|" + shown->status.value_or("") +
                                "|" + shown->activityLine.value_or("") + "|" +
                                (shown->isBackground ? "1" : "0") + "|" + (shown->isCollapsed ? "1" : "0") +
                                "|" + (shown->isStreaming ? "1" : "0"));
            body = shown->body;
        }
        // An empty expected card stands for no subagent card at all, not for a card with empty
        // fields.
        EXPECT_EQ(subagents, c.card.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.card})
            << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

// Every line of a turn fails on a full disk: the user is told once, with the reason, until a line is
// written again.
TEST(TurnLoop, AHistoryLineThatCannotBeWrittenShowsOneCardAndTheTurnGoesOn) {
    TurnSession session;
    // A folder in the file's place fails every append, also for root.
    const std::filesystem::path file = session.home.sessionFile(session.summary, "chat_history.jsonl");
    // The regular file has to go first, because a folder cannot be created under a name that is
    // taken by a file.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    const auto unsavedCards = [&] {
        std::vector<std::string> unsaved;
        for (const Scrollback::Card& shown : session.snapshot()->scrollback)
            if (shown->kind == ScrollbackEntryKind::error && shown->title == "Not saved")
                unsaved.push_back(shown->body);
        return unsaved;
    };
    session.home.model->reply({Event::textDelta("kept in memory")});
    session.actor->submit("hello", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    EXPECT_EQ(session.snapshot()->activityLine, "Done");
    const std::vector<std::string> unsaved = unsavedCards();
    ASSERT_EQ(unsaved.size(), 1u) << "the prompt and the answer failed alike";
    // The one card carries the error of the prompt, which is the first line of the turn to fail;
    // the answer's failure adds no card.
    EXPECT_TRUE(unsaved[0].starts_with("Failed to persist prompt: open ")) << unsaved[0];
    EXPECT_NE(unsaved[0].find("Is a directory"), std::string::npos) << unsaved[0];
    EXPECT_NE(unsaved[0].find("This session could not be saved."), std::string::npos) << unsaved[0];
    // Failed writes do not touch the conversation in memory, so the next request still has both
    // messages.
    EXPECT_EQ(conversationTexts(session.actor->messages()),
              (std::vector<std::string>{"hello", "kept in memory"}));

    // Saving works again, then fails again: that is news.
    std::filesystem::remove(file);
    // With the folder gone, an append can create the file again. The successful writes of this
    // turn end the run of failures, so the next failure is shown anew.
    session.home.model->reply({Event::textDelta("saved")});
    session.actor->submit("again", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    // The earlier card stays in the scrollback, and the turn that was saved adds none.
    EXPECT_EQ(unsavedCards().size(), 1u);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    session.home.model->reply({Event::textDelta("lost")});
    session.actor->submit("once more", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(unsavedCards().size(), 2u);
}

// A nearly full disk takes the turn's short lines but not its long answer: reopened, the turn is shown
// cut short, not completed. A file size limit stands in for the disk (writes past it fail, EFBIG).
TEST(TurnLoop, ATurnWhoseAnswerWasNotSavedIsStoredAsCutShort) {
    TurnSession session;
    const std::filesystem::path file = session.home.sessionFile(session.summary, "chat_history.jsonl");
    std::string answer;
    // The answer grows to at least 65536 bytes, four times the limit of 16384 set below: the short
    // lines fit, the answer cannot.
    while (answer.size() < 64 * 1024)
        answer += "a long answer that the disk has no room for, ";
    session.home.model->reply({Event::textDelta(answer)});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error instead,
    // which the history code can handle as it would a full disk.
    const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    full.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    session.actor->submit("hello", {}, SubmitMode::auto_);
    // The result is kept and asserted only after the limit and the signal handler are restored. A
    // failing ASSERT leaves the function at once, and the limit applies to the whole process, so
    // later tests would fail to write their files.
    const bool settled = session.settles();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previousSignal);
    ASSERT_TRUE(settled);

    // Reads the file from disk, because the actor still holds the full answer in memory and would
    // hide the loss.
    const ChatHistory::Contents reopened = ChatHistory::loadWithCards(file, Date{});
    EXPECT_EQ(conversationTexts(reopened.messages), std::vector<std::string>{"hello"});
    std::vector<std::string> notes;
    for (const PlacedScrollbackEntry& placed : reopened.cards)
        notes.push_back(placed.entry.title);
    EXPECT_NE(std::ranges::find(notes, "Interrupted before the turn finished"), notes.end())
        << "the stored turn says it completed";
}

TEST(TurnLoop, AppleIntelligenceRepliesCallToolsThroughInvokeBlocks) {
    TurnSession session;
    auto apple = session.home.actor(session.summary, InferenceProviderKind::appleIntelligence);
    apple->markViewingHistory(true);
    apple->activate();
    // The session's helpers are used for the rest of the test, so the new actor takes the place of
    // the one they would otherwise look at.
    session.actor = apple;
    session.tool->release("k");
    // The call is part of the text here: a fenced block names the tool after "invoke" and holds
    // the arguments as JSON. The block is taken out of the recorded answer, which keeps just "Let
    // me look.".
    session.home.model->reply({Event::textDelta("Let me look.\n```invoke held_probe\n{\"key\":\"k\"}\n```")});
    session.home.model->reply({Event::textDelta("Done looking")});
    apple->submit("look", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    const std::vector<SampleRequest> requests = session.home.model->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].tools.empty()) << "the on-device model gets instructions, not tools";
    const std::string& system = requests[0].messages.front().content;
    // Equal first and last positions mean that the heading does not occur twice. They are also
    // equal when it is missing altogether, which the next check rules out.
    EXPECT_EQ(system.find("[Tools — Apple Intelligence]"), system.rfind("[Tools — Apple Intelligence]"));
    EXPECT_NE(system.find("[Tools — Apple Intelligence]"), std::string::npos);
    EXPECT_EQ(apple->messages().front().content.find("[Tools — Apple Intelligence]"), std::string::npos)
        << "the conversation itself never holds the instructions";
    const std::vector<Json> history = session.history();
    // The text of the reply gives the call no id, so the expected one is read from the stored
    // call; the check is that the output line refers to that same id.
    ASSERT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:look", "assistant:Let me look.",
                                        "function_call_output:" +
                                            jsonString(history[2].at("tool_calls").at(0), "id"),
                                        "assistant:Done looking"}));
    EXPECT_EQ(history[2].at("tool_calls").at(0).at("function").at("name"), HeldTool::defaultName);
    const std::string callId = jsonString(history[2].at("tool_calls").at(0), "id");
    EXPECT_EQ(session.snapshot()->card(callId)->status, "done");
}

TEST(TurnLoop, InPlanModeTheEndOfAPromptOffersThePlan) {
    // "activity" tells the three outcomes apart. "pendingWithPlan" is false both without an
    // approval and for an approval that has no plan.
    const struct {
        const char* name;
        bool planMode;
        std::optional<std::string> planFile;
        bool approvalWithoutPlan;
        std::string activity;
        bool pendingWithPlan;
    } cases[]{
        {"no plan mode", false, std::nullopt, false, "Done", false},
        {"a plan written in plan mode", true, "# Plan\n\n1. Rename the parser\n", false,
         "Waiting on plan approval", true},
        {"an approval pending without a plan", true, std::nullopt, true,
         "No plan written — approve or request changes", false},
    };
    for (const auto& c : cases) {
        TurnSession session;
        if (c.planMode)
            session.home.services.planMode()->enter(session.actor->id());
        // The temporary stream is destroyed at the end of the statement, which writes out and
        // closes plan.md before the prompt is submitted.
        if (c.planFile)
            std::ofstream(std::filesystem::path(session.home.workspace) / "plan.md") << *c.planFile;
        if (c.approvalWithoutPlan)
            session.actor->setPendingPlanApproval("", false);
        session.home.model->reply({Event::textDelta("planned")});
        session.actor->submit("make a plan", {}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles()) << c.name;
        const auto snapshot = session.snapshot();
        // Waiting for approval does not keep the turn open: the state is completed in each case,
        // and only the activity line differs.
        EXPECT_EQ(snapshot->state, AgentRuntimeState::completed) << c.name;
        EXPECT_EQ(snapshot->activityLine, c.activity) << c.name;
        // hasPlan is read only when an approval is pending, since the optional would otherwise be
        // empty.
        EXPECT_EQ(snapshot->pendingPlanApproval && snapshot->pendingPlanApproval->hasPlan, c.pendingWithPlan)
            << c.name;
    }
}

} // namespace
