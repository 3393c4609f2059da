// Model servers that give two calls one id: some number the calls of each reply ("call_0", "call_1", …),
// some reuse one id. Every call still runs, gets its own card (a card's id is unique in its session) and
// its own result, and the results pair with their calls in the history and in the request sent back.
#include "Engine/Session/ToolRoundOrder.hpp"
#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;

std::vector<std::string> cardIds(const SessionSnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const Scrollback::Card& card : snapshot.scrollback)
        ids.push_back(card->id);
    return ids;
}

bool allUnique(const std::vector<std::string>& ids) {
    return std::set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// The session's tool cards: "<call id>|<status>|<body>".
std::vector<std::string> toolCards(const SessionSnapshot& snapshot) {
    std::vector<std::string> cards;
    for (const Scrollback::Card& card : snapshot.scrollback)
        if (card->kind == ScrollbackEntryKind::tool)
            cards.push_back(card->toolCallId.value_or("") + "|" + card->status.value_or("") + "|" +
                            card->body);
    return cards;
}

// The tool calls and results of a chat-completions request body, in order: "call <id> <command>" and
// "result <id> <output>".
std::vector<std::string> sentPairs(const std::string& body) {
    std::vector<std::string> pairs;
    const Json request = parseJson(body).value_or(Json::object());
    for (const Json& message : request.value("messages", Json::array())) {
        if (message.contains("tool_calls")) {
            for (const Json& call : message.at("tool_calls")) {
                const Json arguments =
                    parseJson(jsonString(call.at("function"), "arguments")).value_or(Json::object());
                pairs.push_back("call " + jsonString(call, "id") + " " + jsonString(arguments, "command"));
            }
        } else if (jsonString(message, "role") == "tool") {
            const std::string content = message.at("content").is_string()
                                            ? message.at("content").get<std::string>()
                                            : message.at("content").dump();
            pairs.push_back("result " + jsonString(message, "tool_call_id") + " " + content);
        }
    }
    return pairs;
}

// A session whose model is the vendor's HTTP client talking to a scripted server on 127.0.0.1.
struct HttpSession : TurnSession {
    FakeHttpServer server;

    HttpSession() {
        home.services.config().setBaseURL(server.baseUrl());
        home.services.router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
    }
};

// The window's fault: turn 1 calls `ls` as X and the next request fails; turn 2 calls a command that
// asks permission, as X again. The second call must show on a card of its own, never on the first.
TEST(SharedCallIds, ACallIdReusedInTheNextTurnGetsACardAndAResultOfItsOwn) {
    HttpSession session;
    std::ofstream(std::filesystem::path(session.home.workspace) / "notes.txt") << "alpha\n";
    session.server.enqueue(commandCalls({{"X", "ls"}}));
    session.server.enqueue(FakeReply::withBody(500, R"({"error":{"message":"upstream broke"}})",
                                               {{"Content-Type", "application/json"}}));
    session.actor->submit("list the folder", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::failed);

    session.server.enqueue(commandCalls({{"X", "touch made.txt"}}));
    session.server.enqueue(answerReply("Made it."));
    session.actor->submit("make a file", {}, SubmitMode::auto_);
    const std::optional<PermissionRequest> asked = askedPermission(session.home);
    ASSERT_TRUE(asked);
    const std::vector<std::string> whileAsking = toolCards(*session.snapshot());
    ASSERT_EQ(whileAsking.size(), 2u);
    EXPECT_EQ(whileAsking[0].substr(0, whileAsking[0].find('|', 2)), "X|done")
        << "the first call's card is not the one asking";
    EXPECT_EQ(whileAsking[1].substr(0, whileAsking[1].find('|', 2)), "X|awaiting_approval");
    session.home.services.permissionBroker()->resolve(asked->id, PermissionDecision::allowOnce);
    ASSERT_TRUE(session.settles());

    const auto snapshot = session.snapshot();
    EXPECT_TRUE(allUnique(cardIds(*snapshot))) << testing::PrintToString(cardIds(*snapshot));
    const std::vector<std::string> cards = toolCards(*snapshot);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_NE(cards[0].find("ls"), std::string::npos) << cards[0];
    EXPECT_NE(cards[0].find("notes.txt"), std::string::npos) << cards[0];
    EXPECT_NE(cards[1].find("touch made.txt"), std::string::npos) << cards[1];
    EXPECT_EQ(cards[1].substr(0, 7), "X|done|");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(session.home.workspace) / "made.txt"));
    EXPECT_EQ(snapshot->scrollback.back()->body, "Made it.");

    EXPECT_TRUE(historyPairingProblems(session.history()).empty());
    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<std::string> sent = sentPairs(requests[3].body);
    ASSERT_EQ(sent.size(), 4u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "call X ls");
    EXPECT_EQ(sent[1].substr(0, 9), "result X ");
    EXPECT_NE(sent[1].find("notes.txt"), std::string::npos) << sent[1];
    EXPECT_EQ(sent[2], "call X touch made.txt");
    EXPECT_EQ(sent[3].substr(0, 9), "result X ");
    EXPECT_EQ(sent[3].find("notes.txt"), std::string::npos) << "the touch's own result: " << sent[3];
}

// Two calls of one reply with one id: both run, each on its own card, and the model gets both results
// in the order of the calls.
TEST(SharedCallIds, TwoCallsOfOneReplyWithOneIdBothRun) {
    HttpSession session;
    session.server.enqueue(commandCalls({{"call_0", "echo one"}, {"call_0", "echo two"}}));
    session.server.enqueue(answerReply("Both ran."));
    session.actor->submit("echo twice", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    const auto snapshot = session.snapshot();
    EXPECT_TRUE(allUnique(cardIds(*snapshot))) << testing::PrintToString(cardIds(*snapshot));
    const std::vector<std::string> cards = toolCards(*snapshot);
    ASSERT_EQ(cards.size(), 2u);
    for (const std::string& card : cards)
        EXPECT_EQ(card.substr(0, 12), "call_0|done|") << "no card stays running: " << card;
    // What follows the arguments is the call's own output.
    const auto output = [](const std::string& card) { return card.substr(card.find("—")); };
    EXPECT_NE(output(cards[0]).find("one"), std::string::npos) << cards[0];
    EXPECT_NE(output(cards[1]).find("two"), std::string::npos) << cards[1];

    EXPECT_EQ(
        session.historyShape(),
        (std::vector<std::string>{"system", "user:echo twice", "assistant:", "function_call_output:call_0",
                                  "function_call_output:call_0", "assistant:Both ran."}));
    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::string> sent = sentPairs(requests[1].body);
    ASSERT_EQ(sent.size(), 4u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "call call_0 echo one");
    EXPECT_EQ(sent[1], "call call_0 echo two");
    EXPECT_NE(sent[2].find("one"), std::string::npos) << sent[2];
    EXPECT_NE(sent[3].find("two"), std::string::npos) << sent[3];
}

// Results of calls that share an id are recorded in the calls' order, whichever finished first, and
// each lands on its own call's card.
TEST(SharedCallIds, ResultsOfOneIdKeepTheirCallsOrderAndCards) {
    TurnSession session;
    session.home.model->reply({Event::toolCallStart("X", "held_probe"),
                               Event::toolCallStart("Y", "held_probe"),
                               Event::toolCallStart("X", "held_probe"), heldCall("X", "a"),
                               heldCall("Y", "b"), heldCall("X", "c")});
    session.home.model->reply({Event::textDelta("done")});
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 3; }));
    session.tool->release("c");
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 2; }));
    session.tool->release("b");
    ASSERT_TRUE(eventually([&] { return session.tool->running() == 1; }));
    session.tool->release("a");
    ASSERT_TRUE(session.settles());

    std::vector<std::string> results;
    for (const ConversationMessage& message : session.actor->messages())
        if (message.role == MessageRole::tool)
            results.push_back(message.toolCallId.value_or("") + "=" + message.content);
    EXPECT_EQ(results, (std::vector<std::string>{"X=ran a", "Y=ran b", "X=ran c"}))
        << "the results of X keep the order of X's calls; Y's keeps its place";
    const auto snapshot = session.snapshot();
    EXPECT_TRUE(allUnique(cardIds(*snapshot)));
    EXPECT_EQ(toolCards(*snapshot), (std::vector<std::string>{"X|done|{\"key\":\"a\"}\n—\nran a",
                                                              "Y|done|{\"key\":\"b\"}\n—\nran b",
                                                              "X|done|{\"key\":\"c\"}\n—\nran c"}));
}

TEST(SharedCallIds, RecordingOrderKeepsFinishOrderSaveWithinOneId) {
    const std::vector<ToolCallSpec> calls{
        {"X", "t", "{}"}, {"Y", "t", "{}"}, {"X", "t", "{}"}, {"X", "t", "{}"}};
    const struct {
        const char* name;
        std::vector<std::size_t> finished;
        std::vector<std::size_t> recorded;
    } cases[]{
        {"in call order", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"distinct ids keep the finish order", {1, 0, 2, 3}, {1, 0, 2, 3}},
        {"one id reversed", {3, 2, 1, 0}, {0, 2, 1, 3}},
        {"one id mixed", {2, 1, 3, 0}, {0, 1, 2, 3}},
        {"some finished", {3, 1}, {3, 1}},
        {"none", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordingOrder(calls, c.finished), c.recorded) << c.name;
}

// In one streamed reply: deltas go to the latest call of their id, a finish to the earliest open one.
TEST(SharedCallIds, OneReplyStreamsTwoCallsOfOneIdIntoTwoCards) {
    SessionHome home;
    std::shared_ptr<SessionActor> actor = home.activated(home.newSession());
    actor->appendScrollback(card("X"));
    home.model->reply({
        Event::toolCallStart("X", "read_file"),
        Event::toolCallArgsDelta("X", R"({"path":"a"})"),
        Event::toolCallStart("X", "grep"),
        Event::toolCallArgsDelta("X", R"({"pattern":"b"})"),
        Event::toolCallFinish({"X", "read_file", R"({"path":"a"})"}),
        Event::toolCallFinish({"X", "grep", R"({"pattern":"b"})"}),
    });
    const PassOutcome outcome = runPass(*actor, "answer");
    ASSERT_TRUE(outcome.accum);
    EXPECT_EQ(outcome.accum->toolCalls, (std::vector<ToolCallSpec>{{"X", "read_file", R"({"path":"a"})"},
                                                                   {"X", "grep", R"({"pattern":"b"})"}}));
    EXPECT_EQ(outcome.accum->toolCardIds, (std::vector<std::string>{"X#2", "X#3"}))
        << "a card of the session already has X";
    const auto snapshot = actor->snapshot();
    EXPECT_EQ(cardIds(*snapshot), (std::vector<std::string>{"X", "X#2", "X#3"}));
    EXPECT_EQ(snapshot->card("X#2")->body, R"({"path":"a"})");
    EXPECT_EQ(snapshot->card("X#2")->toolName, "read_file");
    EXPECT_EQ(snapshot->card("X#3")->body, R"({"pattern":"b"})");
    EXPECT_EQ(snapshot->card("X#3")->toolCallId, "X");
    EXPECT_EQ(snapshot->card("X")->body, "") << "the older card is left alone";
}

} // namespace
