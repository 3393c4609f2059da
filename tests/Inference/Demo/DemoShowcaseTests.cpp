#include "Inference/Demo/DemoReplies.hpp"
#include "Inference/Demo/DemoSessionSeed.hpp"
#include "Inference/Demo/DemoShowcase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace kestrune {
namespace {

using DemoShowcase::ContentPack;

// The order must match the list of names in the raw value test, which pairs the two by index.
const std::vector<ContentPack> allPacks{
    ContentPack::featureGuide, ContentPack::formatting, ContentPack::planReview, ContentPack::subagents,
    ContentPack::toolsWorking, ContentPack::shipping,   ContentPack::archived};

TEST(DemoShowcase, RosterSessionsAreShowcaseSessionsAndTheGuideIsNot) {
    const auto& roster = DemoShowcase::roster();
    ASSERT_EQ(roster.size(), 7u);
    std::set<std::string> ids;
    for (const auto& blueprint : roster) {
        auto id = DemoShowcase::sessionId(blueprint);
        EXPECT_TRUE(DemoShowcase::isShowcaseSession(id)) << id;
        ids.insert(id);
    }
    // A set drops duplicates, so equal sizes mean that no two sessions share an id.
    EXPECT_EQ(ids.size(), roster.size());
    EXPECT_FALSE(DemoShowcase::isShowcaseSession("demo-guide"));
    EXPECT_EQ(DemoShowcase::formattingSessionId(), "demo-show-format");
    EXPECT_EQ(roster.front().title, "Markdown & code formatting");
    EXPECT_TRUE(roster.back().archived);
    // 5760 minutes are exactly four days.
    EXPECT_EQ(roster.back().minutesAgo, 5760);
}

// Each name is checked in both directions, from pack to text and back. Reading is case-sensitive:
// "PlanReview" with a capital P gives no pack.
TEST(DemoShowcase, ContentPacksReadOnlyTheirExactRawValues) {
    const std::vector<std::string_view> names{"featureGuide", "formatting", "planReview", "subagents",
                                              "toolsWorking", "shipping",   "archived"};
    ASSERT_EQ(names.size(), allPacks.size());
    for (std::size_t i = 0; i < allPacks.size(); ++i) {
        EXPECT_EQ(rawValue(allPacks[i]), names[i]);
        EXPECT_EQ(fromRawValue<ContentPack>(names[i]), allPacks[i]);
    }
    EXPECT_FALSE(fromRawValue<ContentPack>("PlanReview"));
}

TEST(DemoShowcase, ScrollbackIsFixedContentWithFreshIds) {
    const std::map<ContentPack, std::size_t> cardCounts{
        {ContentPack::featureGuide, 3}, {ContentPack::formatting, 7},   {ContentPack::planReview, 6},
        {ContentPack::subagents, 8},    {ContentPack::toolsWorking, 6}, {ContentPack::shipping, 2},
        {ContentPack::archived, 3}};
    for (auto pack : allPacks) {
        auto first = DemoShowcase::scrollback(pack);
        auto second = DemoShowcase::scrollback(pack);
        // at() throws for a pack without an entry in the table, so a pack added to allPacks needs
        // its card count too. The check is fatal because the loop below uses the indexes.
        ASSERT_EQ(first.size(), cardCounts.at(pack)) << rawValue(pack);
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].title, second[i].title);
            EXPECT_EQ(first[i].body, second[i].body);
            // Subagent cards are left out of the check for fresh ids; their titles and bodies are
            // still compared.
            if (first[i].kind != ScrollbackEntryKind::subagent) {
                EXPECT_NE(first[i].id, second[i].id);
            }
            if (first[i].kind == ScrollbackEntryKind::tool) {
                EXPECT_TRUE(first[i].id.starts_with("demo-tool-" + *first[i].toolName + "-"));
                // After the prefix of 10 characters and the tool's name come a dash and a suffix
                // of 6, together 7. A tool name of four letters gives 10 + 4 + 7 = 21.
                EXPECT_EQ(first[i].id.size(),
                          std::string("demo-tool-").size() + first[i].toolName->size() + 7);
                // The arguments, a "—" line and the output, as the engine writes a call's card.
                const std::string& body = first[i].body;
                // A body that begins with a brace must have the dash line right after a closing
                // brace. One without arguments may not contain the dash at all.
                EXPECT_TRUE(body.starts_with('{') ? body.find("}\n\u2014\n") != std::string::npos
                                                  : body.find("\u2014") == std::string::npos)
                    << body;
                EXPECT_FALSE(body.starts_with("Args:")) << body;
                EXPECT_NE(first[i].toolCallId, second[i].toolCallId);
            }
        }
    }
    // The fifth of the pack's six cards is the one still at work, so it is streaming and stays
    // open.
    auto running = DemoShowcase::scrollback(ContentPack::toolsWorking)[4];
    EXPECT_EQ(running.status, "running");
    EXPECT_TRUE(running.isStreaming);
    EXPECT_FALSE(running.isCollapsed);
}

// Milliseconds are cut to whole seconds, not rounded: 2500 gives 2. A value of 999 would give 0
// and is raised to 1. The card still keeps the exact time, as 3200 shows.
TEST(DemoShowcase, ThinkingCardsCountWholeSecondsAndAtLeastOne) {
    EXPECT_EQ(DemoShowcase::thinkingEntry("x", 999).title, "Thought for 1s");
    EXPECT_EQ(DemoShowcase::thinkingEntry("x", 2500).title, "Thought for 2s");
    auto card = DemoShowcase::thinkingEntry("x", 3200);
    EXPECT_EQ(card.title, "Thought for 3s");
    EXPECT_TRUE(card.isCollapsed);
    EXPECT_EQ(card.elapsedMs, 3200);
}

TEST(DemoShowcase, PanelsTodosAndPlanBelongToTheirPacks) {
    EXPECT_EQ(DemoShowcase::processItems(ContentPack::toolsWorking).size(), 2u);
    EXPECT_EQ(DemoShowcase::processItems(ContentPack::subagents).size(), 3u);
    EXPECT_TRUE(DemoShowcase::processItems(ContentPack::shipping).empty());
    EXPECT_EQ(DemoShowcase::todos(ContentPack::shipping).size(), 4u);
    EXPECT_EQ(DemoShowcase::todos(ContentPack::toolsWorking).at(1).status, TodoStatus::inProgress);
    EXPECT_TRUE(DemoShowcase::todos(ContentPack::archived).empty());
    for (auto pack : allPacks) {
        EXPECT_EQ(DemoShowcase::planMarkdown(pack).has_value(), pack == ContentPack::planReview);
    }
    EXPECT_TRUE(DemoShowcase::demoPlan().starts_with("# Own-server backbone (demo plan)"));
}

TEST(DemoSessionSeed, WelcomeEndsWithTheTourTheBackendAlsoGives) {
    auto welcome = DemoSessionSeed::welcomeMarkdown();
    EXPECT_TRUE(welcome.starts_with("# Welcome to Kestrune **Demo Mode**"));
    EXPECT_TRUE(welcome.ends_with(DemoReplies::screenshotTour()));
    EXPECT_EQ(
        DemoSessionSeed::systemPrompt("/home/me/DemoWorkspace"),
        "You are the Kestrune demo guide. Replies are always scripted demo text. Workspace for this demo: "
        "/home/me/DemoWorkspace");
    auto tour = DemoReplies::replyForPrompt("what can I do?");
    EXPECT_TRUE(tour.ends_with(DemoReplies::screenshotTour()));
}

// Every text the demo shows: its cards, panels, todos, plan, titles, welcome and replies.
std::vector<std::string> everyDemoText() {
    std::vector<std::string> texts{std::string(DemoShowcase::demoPlan()), DemoSessionSeed::welcomeMarkdown(),
                                   DemoSessionSeed::systemPrompt("/w")};
    for (const auto& blueprint : DemoShowcase::roster()) {
        texts.insert(texts.end(), {blueprint.title, blueprint.activityLine});
    }
    for (auto pack : allPacks) {
        for (const ScrollbackEntry& card : DemoShowcase::scrollback(pack)) {
            texts.insert(texts.end(), {card.title, card.body, card.activityLine.value_or("")});
        }
        for (const ProcessItem& item : DemoShowcase::processItems(pack)) {
            texts.insert(texts.end(), {item.title, item.detail, item.report});
        }
        for (const TodoItem& todo : DemoShowcase::todos(pack)) {
            texts.push_back(todo.content);
        }
    }
    // One prompt for each kind of scripted reply.
    for (const char* prompt : {"", "what can I do?", "plan", "sessions", "tools", "sign in", "/x", "hello"}) {
        texts.push_back(DemoReplies::replyForPrompt(prompt));
    }
    return texts;
}

// The demo shows a Linux program: no other platform's products, stores or languages.
TEST(DemoShowcase, TextsNameNoOtherPlatform) {
    for (const std::string& text : everyDemoText()) {
        std::string lower = text;
        // The parameter is unsigned char because tolower is undefined for negative values, which
        // the bytes of non-ASCII characters can have as plain char.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // The words must be in lower case, as they are sought in a lowered copy. They match inside
        // longer words too: "swiftly" would fail because of "swift".
        for (const char* word : {"apple", "swift", "liquid glass", "app store", "macos", "xcode"}) {
            EXPECT_EQ(lower.find(word), std::string::npos) << word << " in: " << text;
        }
    }
}

} // namespace
} // namespace kestrune
