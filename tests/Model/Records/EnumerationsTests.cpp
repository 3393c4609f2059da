/*
 * Checks the raw values, titles and orderings of the enumerations, and the equality and small
 * rules of the records that use them. Raw values are the stored spelling and are matched exactly,
 * while titles are for display and are not accepted when reading. Modes are converted in both
 * directions, between a plan flag with a permission mode on one side and a session agent mode on
 * the other. Record tests copy a value, change one field and expect the copies to differ.
 */
#include "Model/Records/AgentRuntimeState.hpp"
#include "Model/Records/ComposerAttachment.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/Modes.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Model/Records/TodoItem.hpp"
#include "Model/Records/UserPrompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kestrune;

namespace {

// Every case reads back from its own raw value, and no two cases share one.
template <class E, std::size_t N> void expectRawValuesRoundTrip(const std::array<E, N>& cases) {
    // A raw value can be read back as one case only, so if two cases shared a spelling, at least
    // one of them would come back as the other and fail here.
    for (E value : cases)
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value) << rawValue(value);
}

} // namespace

TEST(Enumerations, RawValuesRoundTripAndAreCaseSensitive) {
    expectRawValuesRoundTrip(allAgentRuntimeStates);
    expectRawValuesRoundTrip(allScrollbackEntryKinds);
    expectRawValuesRoundTrip(allPermissionModes);
    expectRawValuesRoundTrip(allSessionAgentModes);
    expectRawValuesRoundTrip(allSandboxProfiles);
    expectRawValuesRoundTrip(allReasoningEfforts);

    EXPECT_EQ(fromRawValue<AgentRuntimeState>("needsInput"), AgentRuntimeState::needsInput);
    EXPECT_FALSE(fromRawValue<AgentRuntimeState>("needsinput"));
    // This is the display title of the same state, and "Extra High Effort" below is likewise a
    // title; neither may be read as a raw value.
    EXPECT_FALSE(fromRawValue<AgentRuntimeState>("Needs input"));
    EXPECT_EQ(fromRawValue<ReasoningEffort>("xhigh"), ReasoningEffort::xhigh);
    EXPECT_FALSE(fromRawValue<ReasoningEffort>("XHIGH"));
    EXPECT_FALSE(fromRawValue<ReasoningEffort>("Extra High Effort"));
    // The enumerator carries an underscore because auto is a C++ keyword; the raw value does not.
    EXPECT_EQ(rawValue(PermissionMode::auto_), "auto");
    EXPECT_EQ(fromRawValue<SessionAgentMode>("auto"), SessionAgentMode::auto_);
    EXPECT_FALSE(fromRawValue<PermissionMode>("auto_"));
    EXPECT_EQ(fromRawValue<SandboxProfile>("readOnly"), SandboxProfile::readOnly);
    EXPECT_EQ(fromRawValue<PermissionDecision>("alwaysAllowCommand"), PermissionDecision::alwaysAllowCommand);
    EXPECT_EQ(fromRawValue<ComposerAttachment::Kind>("image"), ComposerAttachment::Kind::image);
    EXPECT_FALSE(fromRawValue<ComposerAttachment::Kind>("Image"));
}

TEST(AgentRuntimeState, SortsByListRankWithTitles) {
    std::vector<AgentRuntimeState> states(allAgentRuntimeStates.begin(), allAgentRuntimeStates.end());
    // The sort projects each state through sortRank. It is not stable, so the ranks have to be
    // distinct for the order below to be certain.
    std::ranges::sort(states, {}, sortRank);
    std::vector<std::string_view> titles;
    for (auto state : states)
        titles.push_back(displayTitle(state));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Needs input", "Working", "Completed", "Blocked", "Idle",
                                                     "Inactive", "Failed"}));
}

TEST(SessionAgentMode, FollowsPlanModeThenPermissionMode) {
    // The plan flag wins over the permission mode: even alwaysApprove gives plan while it is set.
    EXPECT_EQ(sessionAgentMode(true, PermissionMode::alwaysApprove), SessionAgentMode::plan);
    EXPECT_EQ(sessionAgentMode(false, PermissionMode::alwaysApprove), SessionAgentMode::alwaysApprove);
    EXPECT_EQ(sessionAgentMode(false, PermissionMode::ask), SessionAgentMode::normal);
    EXPECT_EQ(sessionAgentMode(false, PermissionMode::auto_), SessionAgentMode::auto_);
    for (auto mode : allSessionAgentModes) {
        // Stepping four times must lead back to the starting mode, whichever it is.
        EXPECT_EQ(next(next(next(next(mode)))), mode);
        EXPECT_EQ(isPlan(mode), mode == SessionAgentMode::plan);
        // Plan is the one mode without a matching permission mode. For the others, converting to a
        // permission mode and back with the plan flag off must return the same mode.
        if (auto permission = permissionMode(mode))
            EXPECT_EQ(sessionAgentMode(false, *permission), mode);
        else
            EXPECT_EQ(mode, SessionAgentMode::plan);
    }
    EXPECT_EQ(next(SessionAgentMode::normal), SessionAgentMode::plan);
    // The two enumerations spell this title differently, with a hyphen and a capital here and with
    // neither below, so the texts cannot be shared.
    EXPECT_EQ(title(SessionAgentMode::alwaysApprove), "Always-Approve");
    EXPECT_EQ(displayTitle(PermissionMode::alwaysApprove), "Always approve");
    EXPECT_EQ(symbolName(SessionAgentMode::alwaysApprove), "bolt.fill");
    EXPECT_EQ(title(ReasoningEffort::xhigh), "Extra High Effort");
}

TEST(TodoItem, StatusUsesUnderscoreAndEveryKeyIsRequired) {
    EXPECT_EQ(fromRawValue<TodoStatus>("in_progress"), TodoStatus::inProgress);
    EXPECT_FALSE(fromRawValue<TodoStatus>("inProgress"));
    TodoItem item{"1", "Write tests", TodoStatus::inProgress};
    Json json = toJson(item);
    EXPECT_EQ(encodeJsonLine(json), R"({"content":"Write tests","id":"1","status":"in_progress"})");
    EXPECT_EQ(TodoItem::fromJson(json), item);
    // In turn: no status, the status spelled like the enumerator instead of with an underscore,
    // and a numeric id. The parse result is dereferenced unchecked, so each string has to be valid
    // JSON.
    for (const char* bad :
         {R"({"id":"1","content":"c"})", R"({"id":"1","content":"c","status":"inProgress"})",
          R"({"id":1,"content":"c","status":"pending"})"})
        EXPECT_THROW(TodoItem::fromJson(*parseJson(bad)), DecodeError) << bad;
}

TEST(Records, EqualityCoversFieldsThatLookAlike) {
    DashboardRow row{.id = "s", .title = "Fix", .state = AgentRuntimeState::working};
    DashboardRow used = row;
    used.contextTokensUsed = 1;
    EXPECT_NE(row, used);

    ScrollbackEntry card{.id = "c", .kind = ScrollbackEntryKind::thinking};
    ScrollbackEntry timed = card;
    // Zero is a set value and must not equal a field that was never set.
    timed.elapsedMs = 0;
    EXPECT_NE(card, timed);

    ComposerAttachment attachment{.id = "a", .kind = ComposerAttachment::Kind::image, .displayName = "x.png"};
    ComposerAttachment empty = attachment;
    // A thumbnail with no bytes is likewise different from no thumbnail.
    empty.thumbnailJPEG = std::vector<std::uint8_t>{};
    EXPECT_NE(attachment, empty);
    ComposerAttachment thumb = attachment;
    thumb.thumbnailJPEG = std::vector<std::uint8_t>{0xFF, 0xD8};
    ComposerAttachment otherThumb = attachment;
    // Both thumbnails have two bytes and differ in the last, so comparing sizes or the first byte
    // would not tell them apart.
    otherThumb.thumbnailJPEG = std::vector<std::uint8_t>{0xFF, 0xD9};
    EXPECT_NE(thumb, otherThumb);
}

TEST(PermissionRequest, IsStampedWhenMade) {
    // The constructor is given no date and fills createdAt itself. A copy keeps that stamp, so
    // moving it by one millisecond is what makes the two unequal.
    PermissionRequest request("r", "s", "run_terminal_command", "ls", "ls -la", false);
    EXPECT_LE(request.createdAt, currentDate());
    PermissionRequest later = request;
    later.createdAt += std::chrono::milliseconds(1);
    EXPECT_NE(request, later);
}

TEST(AskUserQuestion, DisplayTextFallsBackToTheHeading) {
    // The question is trimmed first, and if nothing remains the trimmed header takes its place.
    // With both blank or missing, the result is empty, not a placeholder.
    AskUserQuestion question{.id = "q", .question = "  \n ", .header = "  Database  "};
    EXPECT_EQ(question.displayText(), "Database");
    question.header = std::nullopt;
    EXPECT_EQ(question.displayText(), "");
    question.header = "   ";
    EXPECT_EQ(question.displayText(), "");
    question.question = "\tWhich one?\n";
    // The header is still blank at this point, so the text can come from the question alone.
    EXPECT_EQ(question.displayText(), "Which one?");
}
