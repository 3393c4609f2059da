// A session far longer than the cards the engine keeps in memory, reopened from its history: its
// published window stays bounded, moves to the first prompt and back, keeps the cards it showed as it
// moves, and always says how many turns lie beyond it.
#include "Engine/Session/SessionTestSupport.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Storage/ChatHistory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A history of `turns` rounds: a prompt, a thought with a call, its result and an answer (five cards).
std::vector<ConversationMessage> roundsOfWork(int turns) {
    std::vector<ConversationMessage> messages;
    for (int turn = 0; turn < turns; ++turn) {
        const std::string n = std::to_string(turn);
        messages.push_back({.role = MessageRole::user, .content = "Round " + n});
        messages.push_back({.role = MessageRole::assistant,
                            .content = "Looking.",
                            .toolCalls = {{"call-" + n, "list_files", R"({"path":"."})"}},
                            .thinking = std::string("List the folder.")});
        messages.push_back({.role = MessageRole::tool, .content = "a.txt", .toolCallId = "call-" + n});
        messages.push_back({.role = MessageRole::assistant, .content = "Answer " + n});
    }
    return messages;
}

// One prompt whose turn made `calls` tool cards, then its answer.
std::vector<ConversationMessage> oneTurnOfCalls(int calls) {
    std::vector<ConversationMessage> messages{{.role = MessageRole::user, .content = "Round 0"}};
    for (int call = 0; call < calls; ++call) {
        const std::string id = "call-" + std::to_string(call);
        messages.push_back(
            {.role = MessageRole::assistant, .toolCalls = {{id, "read_file", R"({"path":"a.txt"})"}}});
        messages.push_back({.role = MessageRole::tool, .content = "line", .toolCallId = id});
    }
    messages.push_back({.role = MessageRole::assistant, .content = "Answer 0"});
    return messages;
}

struct LongSession {
    const char* name;
    std::vector<ConversationMessage> messages;
    std::size_t prompts;
    std::string lastAnswer;
};

std::size_t promptsIn(const std::vector<Scrollback::Card>& cards) {
    return static_cast<std::size_t>(
        std::count_if(cards.begin(), cards.end(),
                      [](const Scrollback::Card& card) { return card->kind == ScrollbackEntryKind::user; }));
}

std::size_t cardsCounted(const SessionSnapshot& shown) {
    return shown.earlier.cards + shown.scrollback.size() + shown.later.cards;
}

// Every card of the session is before, in or after the window, and so is every prompt.
void expectAccounted(const SessionSnapshot& shown, const LongSession& session, std::size_t cards) {
    EXPECT_EQ(cardsCounted(shown), cards);
    EXPECT_EQ(shown.earlier.prompts + promptsIn(shown.scrollback) + shown.later.prompts, session.prompts);
    EXPECT_LE(shown.scrollback.size(), PublishedWindow::largest) << "what the view holds stays bounded";
}

class LongHistory : public ::testing::TestWithParam<int> {};

const std::vector<LongSession>& sessions() {
    static const std::vector<LongSession> all{
        {"5000 turns", roundsOfWork(5000), 5000, "Answer 4999"},
        {"one turn of 2000 tool cards", oneTurnOfCalls(2000), 1, "Answer 0"},
    };
    return all;
}

struct OpenedLongSession {
    SessionHome home;
    std::shared_ptr<SessionActor> actor;

    explicit OpenedLongSession(const LongSession& session) {
        const SessionSummary summary = home.newSession();
        home.services.sessions().rewriteHistory(session.messages, summary.info.id, summary.info.cwd);
        actor = home.activated(summary, false);
    }
    std::shared_ptr<const SessionSnapshot> shown() const { return actor->cachedSnapshot(); }
};

TEST_P(LongHistory, ScrollingUpReachesTheFirstPromptKeepingEachShownCardAndSayingWhatLiesBeyond) {
    const LongSession& session = sessions()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(session.name);
    OpenedLongSession opened(session);
    std::shared_ptr<const SessionSnapshot> shown = opened.shown();
    ASSERT_EQ(shown->scrollback.size(), SessionSnapshot::publishedCardCount);
    EXPECT_EQ(shown->scrollback.back()->body, session.lastAnswer);
    EXPECT_EQ(shown->later, SessionSnapshot::Beyond{});
    EXPECT_GT(cardsCounted(*shown), Scrollback::capacity) << "more cards than the engine holds";
    const std::size_t cards = cardsCounted(*shown);
    expectAccounted(*shown, session, cards);

    for (int asked = 0; shown->earlier.cards > 0; ++asked) {
        ASSERT_LT(asked, 1000) << "the window stopped short of the first prompt";
        opened.actor->showEarlierCards();
        const std::shared_ptr<const SessionSnapshot> next = opened.shown();
        ASSERT_LT(next->earlier.cards, shown->earlier.cards);
        // The card that topped the list is still there, as the same card, below those added above it.
        const std::size_t added = shown->earlier.cards - next->earlier.cards;
        ASSERT_LT(added, next->scrollback.size());
        EXPECT_EQ(next->scrollback[added], shown->scrollback.front());
        expectAccounted(*next, session, cards);
        shown = next;
    }
    EXPECT_EQ(shown->scrollback.front()->body, "Round 0");
    EXPECT_EQ(shown->earlier, SessionSnapshot::Beyond{});
    EXPECT_GT(shown->later.cards, 0u) << "the far end went";

    opened.actor->showNewestCards();
    shown = opened.shown();
    EXPECT_EQ(shown->scrollback.size(), SessionSnapshot::publishedCardCount);
    EXPECT_EQ(shown->scrollback.back()->body, session.lastAnswer);
    EXPECT_EQ(shown->later, SessionSnapshot::Beyond{});
}

TEST_P(LongHistory, TheFirstCardsThenLaterOnesLeadBackToTheNewest) {
    const LongSession& session = sessions()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(session.name);
    OpenedLongSession opened(session);
    opened.actor->showFirstCards();
    std::shared_ptr<const SessionSnapshot> shown = opened.shown();
    EXPECT_EQ(shown->scrollback.front()->body, "Round 0");
    EXPECT_EQ(shown->earlier, SessionSnapshot::Beyond{});
    const std::size_t cards = cardsCounted(*shown);
    expectAccounted(*shown, session, cards);

    for (int asked = 0; shown->later.cards > 0; ++asked) {
        ASSERT_LT(asked, 1000) << "the window stopped short of the newest card";
        opened.actor->showLaterCards();
        const std::shared_ptr<const SessionSnapshot> next = opened.shown();
        ASSERT_LT(next->later.cards, shown->later.cards);
        // The card that ended the list is still there, as the same card.
        const std::size_t kept = shown->earlier.cards + shown->scrollback.size() - 1 - next->earlier.cards;
        ASSERT_LT(kept, next->scrollback.size());
        EXPECT_EQ(next->scrollback[kept], shown->scrollback.back());
        expectAccounted(*next, session, cards);
        shown = next;
    }
    EXPECT_EQ(shown->scrollback.back()->body, session.lastAnswer);
}

// The place among the session's cards of each prompt shown: "Round k" is the 4k-th card (the history
// keeps no thoughts).
void expectPromptsInPlace(const SessionSnapshot& shown) {
    for (std::size_t i = 0; i < shown.scrollback.size(); ++i) {
        const ScrollbackEntry& card = *shown.scrollback[i];
        if (card.kind == ScrollbackEntryKind::user)
            EXPECT_EQ(card.body, "Round " + std::to_string((shown.earlier.cards + i) / 4))
                << "card " << shown.earlier.cards + i;
    }
}

TEST(LongHistoryOpen, AViewedSessionHoldsItsNewestCardsAndReadsOnlyTheTurnsAWindowMoveShows) {
    const LongSession session{"5000 turns", roundsOfWork(5000), 5000, "Answer 4999"};
    OpenedLongSession opened(session);
    EXPECT_TRUE(opened.actor->messages().empty()) << "the conversation stays in the file while only viewed";
    std::shared_ptr<const SessionSnapshot> shown = opened.shown();
    EXPECT_EQ(shown->scrollback.back()->body, session.lastAnswer);
    expectAccounted(*shown, session, 20'000);
    expectPromptsInPlace(*shown);
    const std::filesystem::path file =
        opened.home.sessionFile(opened.actor->currentSummary().summary, "chat_history.jsonl");
    EXPECT_EQ(shown->contextTokensEstimate, TokenEstimate::total(ChatHistory::load(file)))
        << "the estimate of the conversation as a load makes it";

    // The first turns' lines broken in place, the file's size and date as they were: a move that read
    // the whole file again would lose their cards and show every later card two turns out of place.
    const auto modified = std::filesystem::last_write_time(file);
    {
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        for (int line = 0; line < 8; ++line) {
            bytes.put('x');
            bytes.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
    }
    std::filesystem::last_write_time(file, modified);
    const std::size_t onlyInTheFile = 20'000 - Scrollback::capacity;
    for (int move = 0; move < 30 && shown->earlier.cards + 1'000 > onlyInTheFile; ++move) {
        opened.actor->showEarlierCards();
        shown = opened.shown();
        expectAccounted(*shown, session, 20'000);
        expectPromptsInPlace(*shown);
    }
    EXPECT_LT(shown->earlier.cards + 1'000, onlyInTheFile)
        << "the window reached the cards only the file holds";

    // The rewind sheet numbers its points by the conversation's prompts: it is read for them, as a turn
    // reads it.
    const std::vector<RewindPoint> points = opened.actor->listRewindPoints();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().promptIndex, 4'997) << "the newest of the prompts the file still holds";
    EXPECT_EQ(points.back().userPreview, "Round 4999");
    EXPECT_EQ(opened.actor->messages().size(), session.messages.size() - 8);
}

INSTANTIATE_TEST_SUITE_P(Sessions, LongHistory, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("FiveThousandTurns")
                                                    : std::string("OneTurnOfTwoThousandToolCards");
                         });

} // namespace
