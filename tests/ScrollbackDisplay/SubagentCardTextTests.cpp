/*
 * Checks the wording and colours of a subagent card. Small functions each read one entry and
 * return a colour, a word or a line, or nothing when that part of the card is not to be shown.
 * Streaming matters to several of them, since it picks between live wording and the wording for a
 * finished run. The tests set a few fields on an entry from `subagent` and compare the exact text.
 */
#include "ScrollbackDisplay/SubagentCardText.hpp"

#include "ScrollbackDisplay/CardEntries.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

ScrollbackEntry subagent(std::optional<std::string> status, bool streaming = false) {
    ScrollbackEntry entry = testkit::card("s", ScrollbackEntryKind::subagent);
    entry.status = std::move(status);
    entry.isStreaming = streaming;
    return entry;
}

TEST(SubagentCard, StatusColourAndWord) {
    struct Row {
        std::optional<std::string> status;
        bool streaming;
        StatusColour colour;
        const char* word;
    };
    // Colour and word follow different rules. The colour comes from the status, ignoring case, so
    // "failed" is red even while streaming. The word is "running" as long as the entry streams,
    // whatever the status. A missing or unknown status gives the secondary colour and the word
    // "completed".
    const Row table[] = {
        {"Failed", false, StatusColour::red, "failed"},
        {"error", false, StatusColour::red, "failed"},
        {"killed", false, StatusColour::orange, "killed"},
        {"Cancelled", false, StatusColour::orange, "cancelled"},
        {"completed", false, StatusColour::green, "completed"},
        {"done", false, StatusColour::green, "completed"},
        {std::nullopt, false, StatusColour::secondary, "completed"},
        {"mystery", false, StatusColour::secondary, "completed"},
        {"running", true, StatusColour::accent, "running"},
        {"failed", true, StatusColour::red, "running"},
    };
    for (const Row& row : table) {
        const ScrollbackEntry entry = subagent(row.status, row.streaming);
        EXPECT_EQ(subagentStatusColour(entry), row.colour) << row.status.value_or("(none)");
        EXPECT_EQ(subagentStatusWord(entry), row.word) << row.status.value_or("(none)");
    }
    ScrollbackEntry background = subagent("running", true);
    // For a streaming entry the background flag changes the word from "running" to "started".
    background.isBackground = true;
    EXPECT_EQ(subagentStatusWord(background), "started");
}

TEST(SubagentCard, AgentLabelByType) {
    // Known types have fixed labels, found without regard to case. A missing or empty type gives
    // "Subagent". Other types have each word capitalised and the rest lower-cased, with words
    // split at spaces but not at hyphens: "SECURITY-audit" becomes "Security-audit". The accented
    // "é" must be capitalised too, which a byte-wise ASCII conversion would miss.
    const std::pair<std::optional<std::string>, const char*> table[] = {
        {"explore", "Explore"},
        {"EXPLORE", "Explore"},
        {"plan", "Plan"},
        {"general", "Agent"},
        {"general-purpose", "Agent"},
        {std::nullopt, "Subagent"},
        {"", "Subagent"},
        {"code reviewer", "Code Reviewer"},
        {"SECURITY-audit", "Security-audit"},
        {"élan vital", "Élan Vital"},
    };
    for (const auto& [type, label] : table) {
        ScrollbackEntry entry = subagent(std::nullopt);
        entry.subagentType = type;
        EXPECT_EQ(subagentAgentLabel(entry), label) << type.value_or("(none)");
    }
}

TEST(SubagentCard, TaskLineIsQuotedAndCutAt64Characters) {
    ScrollbackEntry entry = subagent(std::nullopt);
    entry.title = std::string(70, 't');
    // The ellipsis comes on top of the 64 characters, inside the closing quote. A title of exactly
    // 64 is left whole.
    EXPECT_EQ(subagentTaskLine(entry), "\u201C" + std::string(64, 't') + "…\u201D");
    entry.title = std::string(64, 't');
    EXPECT_EQ(subagentTaskLine(entry), "\u201C" + std::string(64, 't') + "\u201D");
    // A title of nothing but white space counts as missing and gives way to a fixed word.
    entry.title = " \n ";
    EXPECT_EQ(subagentTaskLine(entry), "\u201Csubagent\u201D");
}

TEST(SubagentCard, LiveActivityShowsOnlyWhileStreaming) {
    ScrollbackEntry entry = subagent("running", true);
    // Blank activity separates the two functions: the suffix trims it and returns nothing, while
    // the live line passes it on as it is. Only a line that is absent becomes "Working…".
    entry.activityLine = "   ";
    EXPECT_EQ(subagentActivitySuffix(entry), std::nullopt);
    EXPECT_EQ(subagentLiveActivity(entry), "   ");
    entry.activityLine = "  Reading main.cpp ";
    EXPECT_EQ(subagentActivitySuffix(entry), "\u2014 Reading main.cpp");
    entry.activityLine.reset();
    EXPECT_EQ(subagentLiveActivity(entry), "Working…");

    // The activity line is still set, so it is the end of streaming that hides both texts.
    entry.isStreaming = false;
    entry.activityLine = "Done";
    EXPECT_EQ(subagentActivitySuffix(entry), std::nullopt);
    EXPECT_EQ(subagentLiveActivity(entry), std::nullopt);
}

TEST(SubagentCard, DetailNoteWithoutAReport) {
    // The cases build on one entry, so their order shows what wins. A status is quoted in its own
    // case, streaming replaces the status note, and a body removes the note even though the entry
    // still streams.
    ScrollbackEntry entry = subagent(std::nullopt);
    EXPECT_EQ(subagentDetailNote(entry), "No report body. Status: unknown.");
    entry.status = "Killed";
    EXPECT_EQ(subagentDetailNote(entry), "No report body. Status: Killed.");
    entry.isStreaming = true;
    EXPECT_EQ(subagentDetailNote(entry), "Live \u2014 expand stays open; result appears when the subagent "
                                         "finishes. Parent can also call get_task_output.");
    entry.body = "report";
    EXPECT_EQ(subagentDetailNote(entry), std::nullopt);
}

// Here case matters, unlike in the status colour: "Failed" colours the status red but doesn't mark
// the report as failed.
TEST(SubagentCard, APlainReportIsRedOnlyOnTheExactFailureWords) {
    EXPECT_TRUE(subagentReportFailed(subagent("failed")));
    EXPECT_TRUE(subagentReportFailed(subagent("error")));
    EXPECT_FALSE(subagentReportFailed(subagent("Failed")));
    EXPECT_FALSE(subagentReportFailed(subagent(std::nullopt)));
}

} // namespace
} // namespace kestrune
