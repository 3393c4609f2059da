/*
 * Checks how a session summary gets its titles, its defaults and its stored JSON form. Title text
 * is first cleaned by displayTitle, which shortTitle then cuts to length; titleFromPrompt applies
 * its own cut to a raw prompt. Defaults come in two sets: the constructor fills in values for a
 * new session, while fromJson leaves most absent fields absent. fromJson also takes a function for
 * the default model, to be called just when the stored form has no model id.
 */
#include "Model/Records/DecodeError.hpp"
#include "Model/Records/SessionSummary.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// The standard string constructor repeats a single char, which cannot express characters of
// several bytes such as an emoji.
std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Everything except the two title sources is fixed, so differences between cases come from the
// titles.
SessionSummary titled(std::optional<std::string> generatedTitle, std::optional<std::string> sessionSummary) {
    SessionSummary summary({"id", "/w"}, "zori-4.6", Date(0ms), Date(0ms));
    summary.generatedTitle = std::move(generatedTitle);
    summary.sessionSummary = std::move(sessionSummary);
    return summary;
}

// Passed as the default-model function, this turns an unwanted call into a failure: a logic_error
// is not the DecodeError that the failing cases expect.
std::string noModel() {
    throw std::logic_error("the default model is only asked for when missing");
}

} // namespace

TEST(SessionTitle, DisplayTitleTakesTheFirstTextAndCleansItUp) {
    struct Case {
        std::optional<std::string> generatedTitle, sessionSummary;
        std::string expected;
    };
    // The generated title comes first, and the session summary steps in when it is empty. Runs of
    // whitespace, including line breaks, shrink to one space, Unicode spaces are trimmed at the
    // ends, and a leading slash is dropped. If nothing is left, as with "/", the placeholder is
    // used.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Untitled session"},
        {"   ", std::nullopt, "Untitled session"},
        {"", "Fix the build", "Fix the build"},
        {"\nFix\tthe  build", std::nullopt, "Fix the build"},
        {"/review my changes", "ignored", "review my changes"},
        {"a\r\nb\rc", std::nullopt, "a b c"},
        {"     many      spaces     ", std::nullopt, "many spaces"},
        {"/", std::nullopt, "Untitled session"},
        {"\u2003title\u00a0", std::nullopt, "title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titled(c.generatedTitle, c.sessionSummary).displayTitle(), c.expected) << c.expected;
}

TEST(SessionTitle, ShortTitleKeepsShortTitlesAndCutsLongOnes) {
    const std::string tenThenStop = "abcdefghij." + std::string(32, 'x');
    const std::string hundredWords = std::string(39, 'a') + " " + std::string(60, 'b');
    // 42 characters of 2 code points each: counted as a reader sees them.
    const std::string accented42 = repeated("e\u0301", 42);
    struct Case {
        std::string title;
        std::string expected;
    };
    // Titles of 42 characters stay whole. Longer ones end at a sentence mark if it is well placed:
    // after 10 or 48 characters it is used, after 7 or 49 it is not. Otherwise the cut comes at 40
    // characters, so "abcdefg." keeps 32 of its x. With 39 letters and a space the trailing space
    // goes too, leaving 39 before the ellipsis. The emoji case shows that characters are counted,
    // not bytes.
    const Case cases[] = {
        {std::string(42, 'a'), std::string(42, 'a')},
        {accented42, accented42},
        {tenThenStop, "abcdefghij"},
        {hundredWords, std::string(39, 'a') + "…"},
        {"abcdefg." + std::string(40, 'x'), "abcdefg." + std::string(32, 'x') + "…"},
        {std::string(49, 'a') + "." + std::string(10, 'x'), std::string(40, 'a') + "…"},
        {std::string(48, 'a') + "!" + std::string(10, 'x'), std::string(48, 'a')},
        {repeated("😀", 50), repeated("😀", 40) + "…"},
        // A summary made again keeps its mark however its title is shortened.
        {std::string(39, 'a') + " " + std::string(30, 'b') + " (repaired)",
         std::string(39, 'a') + "… (repaired)"},
        {"Short one (repaired)", "Short one (repaired)"},
    };
    for (const auto& c : cases) {
        // If cleaning altered the title, the next check would mix two effects, so the input must
        // first pass through displayTitle unchanged.
        ASSERT_EQ(titled(c.title, std::nullopt).displayTitle(), c.title);
        EXPECT_EQ(titled(c.title, std::nullopt).shortTitle(), c.expected) << c.title;
    }
    EXPECT_EQ(titled(std::nullopt, std::nullopt).shortTitle(), "Untitled session");
}

// A prompt is cut at its first sentence, but "ok." is too short to stand as a title, so that
// prompt is kept whole. 56 characters fit; 57 are cut, and the result ends after the 53-letter
// word without a piece of the next.
TEST(SessionTitle, TitleFromPromptTakesTheFirstSentenceAndCapitalises) {
    struct Case {
        std::string prompt;
        std::string expected;
    };
    // Capitalising can lengthen the text, as ß becomes SS. The invalid byte FF is replaced by
    // U+FFFD, which is EF BF BD in UTF-8. Those literals are split because the letters a to d
    // after a hex escape would be read as more of its digits.
    const Case cases[] = {
        {"fix the login form. Then run tests", "Fix the login form"},
        {"ok. please refactor the parser", "Ok. please refactor the parser"},
        {std::string(53, 'a') + " bbb", "A" + std::string(52, 'a') + "…"},
        {std::string(56, 'a'), "A" + std::string(55, 'a')},
        {"", "Untitled session"},
        {" \n\t ", "Untitled session"},
        {"/compact the history", "Compact the history"},
        {"ßtraße entlang", "SStraße entlang"},
        {"éclair recipe?\nthanks", "Éclair recipe"},
        {"\xFF"
         "abc def",
         "\xEF\xBF\xBD"
         "abc def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionSummary::titleFromPrompt(c.prompt), c.expected) << c.prompt;
}

TEST(SessionSummary, NewSessionDefaults) {
    SessionSummary summary({"abc", "/w"}, "zori-4.6", Date(1000ms), Date(2000ms));
    // A new session counts as last active at its update date, the fourth argument, not at its
    // creation date.
    EXPECT_EQ(summary.lastActiveAt, Date(2000ms));
    EXPECT_EQ(summary.agentName, "zori-build-plan");
    EXPECT_EQ(summary.sandboxProfile, "off");
    EXPECT_EQ(summary.reasoningEffort, "high");
    EXPECT_EQ(summary.chatFormatVersion, 1);
    EXPECT_FALSE(summary.generatedTitle || summary.sessionSummary || summary.parentSessionId);
    EXPECT_FALSE(summary.pinned || summary.archived);
    EXPECT_EQ(summary.numMessages + summary.numChatMessages, 0);
}

// The comparison covers key order, indentation and date format, so a change in any of them shows
// up here. The fixture ends with a newline that the encoder does not write, so it is added. Since
// noModel is passed, the fixture must contain a model id.
TEST(SessionSummary, StoredFormRoundTripsByteForByte) {
    std::string stored = kestrune::testkit::readFixture("model/summary.json");
    auto summary = SessionSummary::fromJson(parseJson(stored).value(), noModel);
    EXPECT_EQ(summary.info.cwd, "/home/me/my app");
    EXPECT_EQ(summary.numMessages, 9);
    EXPECT_EQ(summary.updatedAt, *parseIsoDate("2026-01-02T03:09:59.001Z"));
    EXPECT_TRUE(summary.pinned);
    EXPECT_EQ(encodeJsonPretty(toJson(summary)) + "\n", stored);
}

TEST(SessionSummary, OnlyInfoReadsWithReadingDefaults) {
    Date before = currentDate();
    auto summary = SessionSummary::fromJson(parseJson(R"({"info":{"id":"s","cwd":"/w"}})").value(),
                                            [] { return std::string("catalogue-default"); });
    EXPECT_GE(summary.createdAt, before);
    // The update date is the creation date itself; a second reading of the clock could differ by a
    // millisecond.
    EXPECT_EQ(summary.updatedAt, summary.createdAt);
    EXPECT_FALSE(summary.lastActiveAt);
    EXPECT_EQ(summary.currentModelId, "catalogue-default");
    // Unlike a new session, one that is read gets no agent name, sandbox profile or effort filled
    // in, so a missing value stays recognisable.
    EXPECT_FALSE(summary.agentName || summary.sandboxProfile || summary.reasoningEffort);
    EXPECT_EQ(summary.chatFormatVersion, 1);
    EXPECT_FALSE(summary.pinned || summary.archived);
}

// With a creation date in the text, the missing update date follows it and not the clock. A null
// last_active_at stays unset instead of taking either date.
TEST(SessionSummary, UpdatedAtDefaultsToTheCreatedDateRead) {
    auto summary = SessionSummary::fromJson(
        parseJson(R"({"info":{"id":"s","cwd":"/w"},"created_at":"2026-01-02T03:04:05Z","last_active_at":null,
                   "current_model_id":"m","generated_title":null})")
            .value(),
        noModel);
    EXPECT_EQ(summary.updatedAt, *parseIsoDate("2026-01-02T03:04:05Z"));
    EXPECT_FALSE(summary.lastActiveAt);
    EXPECT_FALSE(summary.generatedTitle);
}

TEST(SessionSummary, AbsentOptionalsAreLeftOutAndDatesKeepMilliseconds) {
    // The two dates are one millisecond apart, so lost precision or swapped fields would break the
    // round trip.
    SessionSummary summary({"s", "/w"}, "m", Date(1767323045678ms), Date(1767323045679ms));
    // The constructor sets both of these, so they are cleared to get a summary without them. The
    // final comparison also shows that reading does not fill them in again.
    summary.lastActiveAt.reset();
    summary.agentName.reset();
    Json json = toJson(summary);
    for (const char* key :
         {"last_active_at", "agent_name", "session_summary", "generated_title", "parent_session_id"})
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_EQ(SessionSummary::fromJson(parseJson(encodeJsonPretty(json)).value(), noModel), summary);
}

TEST(SessionSummary, FailsOnMissingInfoOrWrongTypes) {
    // The first four have no model id either, so info must be checked before the default model is
    // asked for, or noModel would throw the wrong exception. In the rest a flag given as 1, a
    // count of 1.5 and a count beyond the signed 64-bit range are refused instead of being
    // converted, rounded or wrapped.
    const char* cases[] = {
        R"({})",
        R"({"info":null})",
        R"({"info":{"id":"s"}})",
        R"({"info":{"id":1,"cwd":"/w"}})",
        R"({"info":{"id":"s","cwd":"/w"},"num_messages":"3","current_model_id":"m"})",
        R"({"info":{"id":"s","cwd":"/w"},"pinned":1,"current_model_id":"m"})",
        R"({"info":{"id":"s","cwd":"/w"},"created_at":"2026-13-45","current_model_id":"m"})",
        // Read, it would be written as "-001-12-31T23:00:00.000Z" and the session lost on its next read.
        R"({"info":{"id":"s","cwd":"/w"},"created_at":"0000-01-01T00:00:00+01:00","current_model_id":"m"})",
        R"({"info":{"id":"s","cwd":"/w"},"num_messages":1.5,"current_model_id":"m"})",
        R"({"info":{"id":"s","cwd":"/w"},"num_messages":18446744073709551615,"current_model_id":"m"})",
    };
    for (const char* json : cases)
        EXPECT_THROW(SessionSummary::fromJson(parseJson(json).value(), noModel), DecodeError) << json;
}
