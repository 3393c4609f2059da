/*
 * Checks how a list of scrollback cards becomes the rows on display.
 * `ScrollbackDisplayItem::build` gathers neighbouring tool and subagent cards into a `VerbGroup`
 * and leaves other cards as single entries. The helpers wrap plain entries as shared cards, build
 * the items and reduce them to identities, so a test can compare the row order in one line. An
 * identity is "e:" and the entry's id for a single card, or "vg:" and the first member's id for a
 * group. Labels are checked apart, as they count kinds of work rather than cards.
 */
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include "ScrollbackDisplay/CardEntries.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::card;
using testkit::finishedRead;
using testkit::foldedThinking;
using testkit::shared;
using testkit::toolCall;

// The list is taken by value so that its entries can be moved into the cards. The order is kept,
// since grouping depends on which cards are neighbours.
std::vector<SharedEntry> sharedAll(std::vector<ScrollbackEntry> entries) {
    std::vector<SharedEntry> cards;
    for (ScrollbackEntry& entry : entries)
        cards.push_back(shared(std::move(entry)));
    return cards;
}

std::vector<std::string> identities(const std::vector<ScrollbackDisplayItem>& items) {
    std::vector<std::string> ids;
    for (const ScrollbackDisplayItem& item : items)
        ids.push_back(item.identity());
    return ids;
}

// Lists the cards a group holds, which can differ from what its label counts: a repeated subagent
// is two members but one in the label.
std::vector<std::string> memberIds(const VerbGroup& group) {
    std::vector<std::string> ids;
    for (const SharedEntry& member : group.members)
        ids.push_back(member->id);
    return ids;
}

// Hides the shared cards from the caller; a test that compares card addresses has to call
// `sharedAll` itself and keep the result.
std::vector<ScrollbackDisplayItem> build(std::vector<ScrollbackEntry> entries) {
    return ScrollbackDisplayItem::build(sharedAll(std::move(entries)));
}

TEST(DisplayItems, AnEmptyScrollbackHasNoItems) {
    EXPECT_TRUE(ScrollbackDisplayItem::build({}).empty());
}

TEST(DisplayItems, OneFinishedReadIsAGroupOfOneSharingTheCard) {
    const std::vector<SharedEntry> cards = sharedAll({finishedRead("r1")});
    const std::vector<ScrollbackDisplayItem> items = ScrollbackDisplayItem::build(cards);

    ASSERT_EQ(items.size(), 1u);
    const VerbGroup* group = items[0].group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->id, "vg:r1");
    EXPECT_EQ(items[0].identity(), "vg:r1");
    EXPECT_EQ(group->label, "Read 1 file");
    EXPECT_FALSE(group->isRunning);
    EXPECT_FALSE(group->hasFailed);
    // The fold shares the scrollback's card rather than copying it.
    EXPECT_EQ(group->members[0].get(), cards[0].get());
}

TEST(DisplayItems, AnErrorEndsARunAndAFailedFoldedCallMarksItsGroup) {
    // Both grep calls are folded, so the status alone decides: "error" stands outside as "e:e1",
    // while "failed" joins the group begun by r2 and sets its `hasFailed`. The group before the
    // error stays unmarked.
    const auto items = build({finishedRead("r1"), toolCall("e1", "grep", "error", true), finishedRead("r2"),
                              toolCall("f1", "grep", "failed", true)});

    EXPECT_EQ(identities(items), (std::vector<std::string>{"vg:r1", "e:e1", "vg:r2"}));
    EXPECT_FALSE(items[0].group()->hasFailed);
    EXPECT_TRUE(items[2].group()->hasFailed);
    EXPECT_EQ(items[2].group()->label, "Read 1 file, Searched 1 pattern");
}

// A question the user cancelled did not do its work: like an error, it ends a run and stands alone.
// An answered one is a tool that ran.
TEST(DisplayItems, ACancelledQuestionStandsAloneAsAnErrorDoes) {
    // Both questions have the status "done", so the text after the dash line in the body is what
    // tells a cancelled one from an answered one.
    ScrollbackEntry cancelled = toolCall("q1", std::string(AskUserQuestionTool::name), "done");
    cancelled.body = "{\"questions\":[]}\n\u2014\n" + std::string(AskUserQuestionTool::declined);
    ScrollbackEntry answered = toolCall("q2", std::string(AskUserQuestionTool::name), "done");
    answered.body = "{\"questions\":[]}\n\u2014\nUser has answered your questions: \"Port?\"=\"80\".";
    const auto items = build({finishedRead("r1"), cancelled, answered});

    ASSERT_EQ(identities(items), (std::vector<std::string>{"vg:r1", "e:q1", "vg:q2"}));
    EXPECT_EQ(items[2].group()->label, "Ran 1 tool");
}

TEST(DisplayItems, AFoldedCallStillRunningMakesTheWholeLabelRun) {
    // The three folded calls are unfinished in different ways: streaming without a status,
    // "running" and "pending". Any one in the group turns the label to the present tense, so the
    // finished read says "Reading" too.
    ScrollbackEntry streaming = toolCall("g1", "grep", std::nullopt, true);
    streaming.isStreaming = true;
    const auto items = build({finishedRead("r1"), streaming, toolCall("w1", "web_fetch", "running", true),
                              toolCall("l1", "list_dir", "pending", true)});

    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].group()->isRunning);
    EXPECT_EQ(items[0].group()->label,
              "Reading 1 file, Searching 1 pattern, Fetching 1 website, Listing 1 dir");
}

TEST(DisplayItems, AFinishedUnfoldedCallGroupsOnlyWhenDone) {
    // None of these calls is folded, so the status must be exactly "done" to group. "Done" and
    // "completed" leave the card on its own.
    const std::optional<std::string> singleStatuses[] = {std::nullopt, "completed", "Done", "running",
                                                         "failed"};
    for (const std::optional<std::string>& status : singleStatuses) {
        const auto items = build({toolCall("t1", "read_file", status)});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NE(items[0].entry(), nullptr) << status.value_or("(none)");
    }
    // Streaming outweighs the status: a call marked "done" stays a single entry while it still
    // streams.
    ScrollbackEntry streamingDone = finishedRead("t2");
    streamingDone.isStreaming = true;
    EXPECT_NE(build({streamingDone})[0].entry(), nullptr);
}

TEST(DisplayItems, FoldedThinkingInsideARunDisappears) {
    const auto items = build({finishedRead("r1"), finishedRead("r2"), foldedThinking("th"),
                              finishedRead("r3"), toolCall("g1", "grep", "done"),
                              toolCall("g2", "grep", "done"), card("u1", ScrollbackEntryKind::user)});

    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].group()->label, "Read 3 files, Searched 2 patterns");
    // The folded thinking is not a member and doesn't split the run: r3 is counted with r1 and r2,
    // giving 3 files. The user card ends the run.
    EXPECT_EQ(memberIds(*items[0].group()), (std::vector<std::string>{"r1", "r2", "r3", "g1", "g2"}));
    EXPECT_EQ(items[1].identity(), "e:u1");
}

TEST(DisplayItems, ThinkingBeforeARunIsAbsorbedButOneBeforeAPromptStays) {
    // What follows decides: folded thinking vanishes when a groupable call comes next, and remains
    // an entry when a prompt does.
    EXPECT_EQ(identities(build({foldedThinking("th"), finishedRead("r1")})),
              (std::vector<std::string>{"vg:r1"}));
    EXPECT_EQ(identities(build({foldedThinking("th"), card("u1", ScrollbackEntryKind::user)})),
              (std::vector<std::string>{"e:th", "e:u1"}));
    // Two thinking cards before a prompt are each judged on their own.
    EXPECT_EQ(
        identities(build({foldedThinking("a"), foldedThinking("b"), card("u1", ScrollbackEntryKind::user)})),
        (std::vector<std::string>{"e:a", "e:b", "e:u1"}));

    // Thinking that isn't collapsed is never absorbed, so it keeps its own row before the group.
    ScrollbackEntry open = foldedThinking("open");
    open.isCollapsed = false;
    EXPECT_EQ(identities(build({open, finishedRead("r1")})), (std::vector<std::string>{"e:open", "vg:r1"}));
}

TEST(DisplayItems, ASubagentUpdatedWithinARunCountsOnce) {
    const auto items =
        build({card("s1", ScrollbackEntryKind::subagent), card("s1", ScrollbackEntryKind::subagent),
               card("s2", ScrollbackEntryKind::subagent), toolCall("x", "image_gen", "done")});

    ASSERT_EQ(items.size(), 1u);
    // The group keeps both s1 cards, but the label counts distinct subagent ids: s1 and s2 make 2.
    // An unlisted tool such as image_gen falls under "Ran 1 tool".
    EXPECT_EQ(items[0].group()->members.size(), 4u);
    EXPECT_EQ(items[0].group()->label, "Ran 2 subagents, Ran 1 tool");
}

// A spawn refused or failed before its run began has a card the engine marks "error": it is said to be
// not started, never counted as run.
TEST(DisplayItems, ASubagentThatNeverStartedIsNotCountedAsRun) {
    ScrollbackEntry refused = card("s1", ScrollbackEntryKind::subagent);
    refused.status = "error";
    refused.body = "Permission denied";
    ScrollbackEntry failedRun = card("s2", ScrollbackEntryKind::subagent);
    failedRun.status = "failed";
    // Unlike a tool call with "error", which stands alone, a subagent with that status still forms
    // a group. Only its wording changes, while "failed" counts as a subagent that ran.
    EXPECT_EQ(build({refused})[0].group()->label, "1 subagent not started");
    EXPECT_EQ(build({failedRun, refused})[0].group()->label, "Ran 1 subagent, 1 subagent not started");
    ScrollbackEntry second = refused;
    // A new id is needed here, because subagents are counted by id and a plain copy would be the
    // same one again.
    second.id = "s3";
    EXPECT_EQ(build({refused, second})[0].group()->label, "2 subagents not started");
}

TEST(DisplayItems, KindsAreListedInOrderOfFirstAppearance) {
    const auto items = build(
        {toolCall("w1", "web_fetch", "done"), finishedRead("r1"), toolCall("w2", "web_search", "done")});
    // web_fetch and web_search are one kind. The later search adds to the count at the place the
    // fetch took, so websites stay ahead of the file.
    EXPECT_EQ(items[0].group()->label, "Fetched 2 websites, Read 1 file");
}

TEST(DisplayItems, ARepeatedEntryIdKeepsItsFirstItem) {
    ScrollbackEntry first = card("a1", ScrollbackEntryKind::assistant);
    first.body = "first";
    // The copy has the same id, so both entries have the identity "e:a1". The later body is
    // dropped and doesn't replace the first, even with another card between them.
    ScrollbackEntry second = first;
    second.body = "second";
    const auto items = build({first, card("u1", ScrollbackEntryKind::user), second});

    EXPECT_EQ(identities(items), (std::vector<std::string>{"e:a1", "e:u1"}));
    EXPECT_EQ(items[0].entry()->body, "first");
}

TEST(DisplayItems, AnEntryItemAndTheGroupItStartsAreDifferentRows) {
    const SharedEntry read = shared(finishedRead("r1"));
    const ScrollbackDisplayItem single{read};
    const ScrollbackDisplayItem group{VerbGroup{"vg:r1", {read}, "Read 1 file"}};
    // `uniqued` goes by identity. The single card and the group both show r1, but "e:r1" and
    // "vg:r1" differ, so both stay and just the second `single` goes.
    EXPECT_EQ(identities(ScrollbackDisplayItem::uniqued({single, group, single})),
              (std::vector<std::string>{"e:r1", "vg:r1"}));
    EXPECT_NE(single, group);
    // Items compare the cards they show, not where those live.
    EXPECT_EQ(single, ScrollbackDisplayItem{shared(finishedRead("r1"))});
}

// An edit isn't among the counted kinds, so there is nothing to list and the label falls back on
// whether a member is still running. No members at all reads as finished.
TEST(VerbGroupLabel, WithoutCountedKindsItSaysWorkingOrDone) {
    EXPECT_EQ(makeLabel({}), "Done");
    ScrollbackEntry streamingEdit = toolCall("e", "edit_file", std::nullopt);
    streamingEdit.isStreaming = true;
    EXPECT_EQ(makeLabel({shared(streamingEdit)}), "Working…");
}

} // namespace
} // namespace kestrune
