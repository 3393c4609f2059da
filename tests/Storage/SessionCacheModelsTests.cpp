/*
 * Checks the cached forms of scrollback cards and index rows in memory, with no database behind
 * them. A card goes into an SDScrollbackEntry, which cuts its body, builds its key and can turn it
 * back into a card, while an SDSessionIndex takes values from a list row and gives a dashboard
 * row. The tests share only the card builder, so they can run in any order.
 */
#include "Storage/SessionCacheModels.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Fills the optional tool fields too, so one lost in the cache shows up in an equality check.
// Streaming is true here, so a round-trip comparison must clear it on the expected card first.
ScrollbackEntry card(std::string id, std::string body) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = ScrollbackEntryKind::tool;
    entry.title = "grep";
    entry.body = std::move(body);
    entry.isStreaming = true;
    entry.toolName = "grep";
    entry.toolCallId = "call_1";
    entry.status = "completed";
    entry.createdAt = Date{std::chrono::milliseconds{1767225600000}};
    entry.elapsedMs = 1200;
    return entry;
}

TEST(SessionCacheModels, BodiesAreCutAfter8000UserPerceivedCharacters) {
    // Three emoji and two joiners make five code points and 18 UTF-8 bytes, so a limit counted in
    // either unit would cut much too early.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, many scalars
    const std::string accented = "e\u0301";
    struct Case {
        std::string body;
        std::string stored;
    } cases[] = {
        {std::string(8000, 'a'), std::string(8000, 'a')},
        {std::string(8001, 'a'), std::string(8000, 'a') + "\u2026"},
        {[&] {
             std::string s;
             for (int i = 0; i < 8001; ++i)
                 s += family;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 8000; ++i)
                 s += family;
             return s + "\u2026";
         }()},
        {std::string(7999, 'a') + accented + accented, std::string(7999, 'a') + accented + "\u2026"},
    };
    // The last case has 7999 + 2 = 8001 characters: the first accented letter is number 8000 and
    // stays whole, and the ellipsis replaces the second.
    for (const auto& c : cases) {
        SDScrollbackEntry cached("abc", 0, card("e1", c.body));
        EXPECT_EQ(cached.body, c.stored);
        // The ellipsis comes on top of the 8000 kept characters, hence 8001.
        EXPECT_LE(graphemeCount(cached.body), 8001u);
        EXPECT_EQ(cached.bodyWasCut(), c.body != c.stored);
    }
}

TEST(SessionCacheModels, ACutBodyIsToldFromAWholeOne) {
    const std::string ellipsis = "\u2026";
    // A trailing ellipsis marks a cut only after exactly 8000 characters. With 7999 letters before
    // it the body fits whole, so the ellipsis is its own text.
    struct Case {
        std::string stored;
        bool cut;
    } cases[] = {
        {std::string(8000, 'a') + ellipsis, true},
        {std::string(7999, 'a') + ellipsis, false},
        {std::string(8000, 'a'), false},
        {std::string(8001, 'a'), false},
        {std::string(7999, 'a') + "e\u0301" + ellipsis, true},
        {ellipsis, false},
    };
    for (const auto& c : cases) {
        SDScrollbackEntry cached;
        cached.body = c.stored;
        EXPECT_EQ(cached.bodyWasCut(), c.cut) << c.stored.size();
    }
}

TEST(SessionCacheModels, CardsRoundTripWithoutTheStreamingFlag) {
    SDScrollbackEntry cached("abc", 7, card("e1", "body"));
    EXPECT_EQ(cached.cacheKey, "abc|e1");
    EXPECT_EQ(cached.kind, "tool");
    auto back = cached.scrollbackEntry();
    ASSERT_TRUE(back);
    auto expected = card("e1", "body");
    expected.isStreaming = false;
    EXPECT_EQ(*back, expected);

    // An update takes content and position from the new card but keeps the identity: the id
    // "other" is ignored.
    cached.update(card("other", "new body"), 2);
    EXPECT_EQ(cached.cacheKey, "abc|e1");
    EXPECT_EQ(cached.entryId, "e1");
    EXPECT_EQ(cached.sortIndex, 2);
    EXPECT_EQ(cached.body, "new body");

    cached.kind = "hologram";
    EXPECT_FALSE(cached.scrollbackEntry());
}

TEST(SessionCacheModels, IndexRowsShowAsInactiveHistoryRows) {
    SDSessionIndex index;
    index.sessionId = "s1";
    index.title = "Title";
    index.updatedAt = Date{std::chrono::milliseconds{1000}};
    // A negative token count is shown as 0.
    index.contextTokensUsed = -5;
    auto row = index.dashboardRow();
    EXPECT_EQ(row.state, AgentRuntimeState::inactive);
    EXPECT_EQ(row.activityLine, "Viewing history");
    EXPECT_EQ(row.updatedAt, index.updatedAt);
    EXPECT_EQ(row.contextTokensUsed, 0);
    // Once set, lastActiveAt wins over updatedAt as the date shown.
    index.lastActiveAt = Date{std::chrono::milliseconds{2000}};
    EXPECT_EQ(index.dashboardRow().updatedAt, *index.lastActiveAt);

    index.historyMTime = Date{std::chrono::milliseconds{5}};
    index.scrollbackCount = 12;
    DashboardRow listed{"s1",
                        "New title",
                        "/w",
                        AgentRuntimeState::working,
                        "busy",
                        "m",
                        true,
                        true,
                        Date{std::chrono::milliseconds{9000}},
                        77};
    // The row's own date (9000) becomes lastActiveAt, not the second argument (10000). The
    // scrollback facts stay, since a list row does not carry them.
    index.update(listed, Date{std::chrono::milliseconds{10000}});
    EXPECT_EQ(index.historyMTime, Date{std::chrono::milliseconds{5}});
    EXPECT_EQ(index.scrollbackCount, 12);
    EXPECT_EQ(index.lastActiveAt, listed.updatedAt);
    EXPECT_TRUE(index.archived);
}

} // namespace
} // namespace kestrune
