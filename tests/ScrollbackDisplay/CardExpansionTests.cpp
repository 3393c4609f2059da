/*
 * Checks when a card is unfolded, first on its appearance and then as its entry changes.
 * `startsExpanded` judges one entry by its kind, status, body and flags. `expandedAfterChange`
 * takes the entry before and after a change plus the present fold, and returns the new fold.
 * Tables of cases drive both, with the status or a description printed on failure.
 */
#include "ScrollbackDisplay/CardExpansion.hpp"

#include "ScrollbackDisplay/CardEntries.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::card;
using testkit::toolCall;

// The comparison minds case, so "Failed" and "Error" leave a tool card folded. A missing status
// counts as no failure.
TEST(CardExpansion, ToolsUnfoldOnlyOnTheExactFailureWords) {
    const std::pair<std::optional<std::string>, bool> table[] = {
        {"error", true},  {"failed", true}, {"Failed", false},
        {"Error", false}, {"done", false},  {std::nullopt, false},
    };
    for (const auto& [status, expanded] : table)
        EXPECT_EQ(startsExpanded(toolCall("t", "grep", status)), expanded) << status.value_or("(none)");
}

TEST(CardExpansion, SubagentsUnfoldWhenFailedInAnyCaseOrFinishedWithAReport) {
    struct Row {
        std::optional<std::string> status;
        std::string body;
        bool collapsed;
        bool streaming;
        bool expanded;
    };
    // Failure comes first: "Error" unfolds although the entry is collapsed, streaming and without
    // a body. "completed" unfolds with a report, but streaming or being collapsed each hold it
    // shut, as the next rows show by changing one flag at a time.
    const Row table[] = {
        {"FAILED", "", false, false, true},          {"Error", "", true, true, true},
        {"completed", "report", false, false, true}, {"completed", "report", false, true, false},
        {"completed", "report", true, false, false}, {std::nullopt, "", false, false, false},
    };
    for (const Row& row : table) {
        ScrollbackEntry entry = card("s", ScrollbackEntryKind::subagent);
        entry.status = row.status;
        entry.body = row.body;
        entry.isCollapsed = row.collapsed;
        entry.isStreaming = row.streaming;
        EXPECT_EQ(startsExpanded(entry), row.expanded) << row.status.value_or("(none)") << " " << row.body;
    }
}

TEST(CardExpansion, ThinkingUnfoldsWhileStreamingAndOtherCardsAlways) {
    // A new thinking entry isn't streaming, so it begins folded; setting that one flag is enough
    // to unfold it.
    ScrollbackEntry thinking = card("th", ScrollbackEntryKind::thinking);
    EXPECT_FALSE(startsExpanded(thinking));
    thinking.isStreaming = true;
    EXPECT_TRUE(startsExpanded(thinking));
    for (const ScrollbackEntryKind kind :
         {ScrollbackEntryKind::user, ScrollbackEntryKind::assistant, ScrollbackEntryKind::system,
          ScrollbackEntryKind::error, ScrollbackEntryKind::todo})
        EXPECT_TRUE(startsExpanded(card("c", kind))) << rawValue(kind);
}

TEST(CardExpansion, ReasoningFollowsStreamingAndCollapse) {
    struct Row {
        const char* what;
        bool streamingBefore, collapsedBefore, streamingAfter, collapsedAfter, expanded, result;
    };
    // Three rules cover the rows. Starting to stream opens the card, even if it collapses in the
    // same change. Becoming collapsed while not streaming afterwards shuts it. Otherwise the
    // present fold stays, which is why finishing without a collapse appears twice, once open and
    // once shut. Clearing the collapsed flag is no reason to open: "uncollapsed" goes in shut and
    // comes out shut.
    const Row table[] = {
        {"starts streaming", false, false, true, false, false, true},
        {"finishes collapsed", true, true, false, true, true, false},
        {"finishes and collapses together", true, false, false, true, true, false},
        {"finishes not collapsed, stays open", true, false, false, false, true, true},
        {"finishes not collapsed, stays shut", true, false, false, false, false, false},
        {"collapsed after finishing", false, false, false, true, true, false},
        {"collapsed while streaming", true, false, true, true, true, true},
        {"uncollapsed", false, true, false, false, false, false},
        {"starts streaming and collapses together", false, false, true, true, false, true},
        {"nothing changes", false, false, false, false, true, true},
    };
    for (const Row& row : table) {
        ScrollbackEntry before = card("th", ScrollbackEntryKind::thinking);
        before.isStreaming = row.streamingBefore;
        before.isCollapsed = row.collapsedBefore;
        // Copying `before` keeps the id, kind and other fields equal, so a new fold can come from
        // the two flags alone.
        ScrollbackEntry after = before;
        after.isStreaming = row.streamingAfter;
        after.isCollapsed = row.collapsedAfter;
        EXPECT_EQ(expandedAfterChange(before, after, row.expanded), row.result) << row.what;
    }
}

TEST(CardExpansion, ToolAndSubagentCardsKeepTheirFoldWhateverTheEntryDoes) {
    struct Change {
        const char* what;
        bool streamingBefore, collapsedBefore, streamingAfter, collapsedAfter;
    };
    // Three of these changes can move a thinking card's fold: the two that end collapsed shut it
    // and the start of streaming opens it. Here they must do nothing.
    const Change changes[] = {
        {"finishes collapsed", true, false, false, true},
        {"finishes", true, false, false, false},
        {"collapsed after finishing", false, false, false, true},
        {"starts streaming", false, false, true, false},
    };
    for (const ScrollbackEntryKind kind : {ScrollbackEntryKind::tool, ScrollbackEntryKind::subagent})
        for (const Change& change : changes)
            for (const bool expanded : {true, false}) {
                // Both kinds meet the four changes with an open and a shut card, 16 combinations
                // in all. Trying both folds matters: a function that returned a constant would
                // pass with just one.
                ScrollbackEntry before = card("c", kind);
                before.isStreaming = change.streamingBefore;
                before.isCollapsed = change.collapsedBefore;
                ScrollbackEntry after = before;
                after.isStreaming = change.streamingAfter;
                after.isCollapsed = change.collapsedAfter;
                // The status changes as well, so a fold recomputed from the new entry would be
                // caught: an open tool card would shut on "done".
                after.status = "done";
                EXPECT_EQ(expandedAfterChange(before, after, expanded), expanded)
                    << rawValue(kind) << " " << change.what << " " << expanded;
            }
}

} // namespace
} // namespace kestrune
