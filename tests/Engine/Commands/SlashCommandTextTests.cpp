/*
 * Runs the slash command parsers over tables of typed text. One test splits a line into its
 * command word and argument; the others read what such an argument can hold: an effort name, a
 * prompt number to rewind to, or an interval and a prompt to repeat. Reading a loop takes two
 * steps that are tested apart: `loopRequest` only divides the text, and its result goes to
 * `loopRefusal`, which returns the message for a loop that cannot run. Failures print the input,
 * which identifies the table row.
 */
#include "Engine/Commands/SlashCommandText.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(SlashCommandText, SplitsTheWordFromTheArgumentAsTyped) {
    struct Case {
        std::string text, word, argument;
    };
    // The word loses leading spaces and is lower-cased, while the argument keeps its case. One
    // space goes as the separator: of the three in "/model   " two remain as the argument.
    const std::vector<Case> cases{
        {"/help", "/help", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"/RENAME My Mixed Title", "/rename", "My Mixed Title"},
        // Every space after the first belongs to the argument.
        {"/compact  keep the API notes", "/compact", " keep the API notes"},
        {"/model   ", "/model", "  "},
        {"/model ", "/model", ""},
        {"  /Loop 30m  check", "/loop", "30m  check"},
        // Only the space separates: a line break stays in the word.
        {"/remember\nnote", "/remember\nnote", ""},
        {"/x\ty z", "/x\ty", "z"},
    };
    for (const Case& test : cases) {
        const SlashCommandText parsed = SlashCommandText::parse(test.text);
        EXPECT_EQ(parsed.word, test.word) << test.text;
        EXPECT_EQ(parsed.argument, test.argument) << test.text;
    }
}

TEST(SlashCommandText, ReadsEffortWords) {
    // Case and outer spaces are ignored, but inner spacing is not collapsed: "Extra High" matches
    // and the same words two spaces apart do not.
    const std::vector<std::pair<std::string, std::optional<ReasoningEffort>>> cases{
        {"low", ReasoningEffort::low},
        {" MEDIUM ", ReasoningEffort::medium},
        {"High", ReasoningEffort::high},
        {"xhigh", ReasoningEffort::xhigh},
        {"x-high", ReasoningEffort::xhigh},
        {"Extra High", ReasoningEffort::xhigh},
        {"extra-high", ReasoningEffort::xhigh},
        {"extrahigh", ReasoningEffort::xhigh},
        {"extra", ReasoningEffort::xhigh},
        {"extra  high", std::nullopt},
        {"max", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, effort] : cases)
        EXPECT_EQ(reasoningEffortNamed(word), effort) << word;
}

TEST(SlashCommandText, ReadsRewindPromptNumbersFromOne) {
    // The outer optional is empty when the text is refused, the inner one when no number was
    // typed. Prompt numbers count from one and the index from zero, so "3" gives 2, and numbers
    // below one end at 0 instead of a negative index.
    const std::vector<std::pair<std::string, std::optional<std::optional<std::int64_t>>>> cases{
        {"", std::optional<std::int64_t>()},
        {"1", 0},
        {"3", 2},
        {"+3", 2},
        {"0", 0},
        {"-7", 0},
        {"-9223372036854775808", 0},
        {"9223372036854775807", 9223372036854775806},
        {"9223372036854775808", std::nullopt},
        {"two", std::nullopt},
        {"2a", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& [argument, expected] : cases) {
        const std::optional<RewindRequest> request = rewindRequest(argument);
        ASSERT_EQ(request.has_value(), expected.has_value()) << argument;
        if (request) {
            EXPECT_EQ(request->preselectPromptIndex, *expected) << argument;
        }
    }
}

TEST(SlashCommandText, SplitsLoopIntervalsFromPrompts) {
    // A first word of digits and one unit letter is the interval; otherwise the interval is "1h"
    // and the whole text is the prompt, as with "30min check". "0m" still counts as an interval
    // here.
    const std::vector<std::pair<std::string, std::optional<LoopRequest>>> cases{
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"deploy", LoopRequest{"1h", "deploy"}},
        {"30m check deploy status", LoopRequest{"30m", "check deploy status"}},
        {"2H  tidy up", LoopRequest{"2H", " tidy up"}},
        {"check deploy status", LoopRequest{"1h", "check deploy status"}},
        {"30min check", LoopRequest{"1h", "30min check"}},
        {"m5 check", LoopRequest{"1h", "m5 check"}},
        {" 10s ping", LoopRequest{"10s", "ping"}},
        {"30m", LoopRequest{"30m", ""}},
        {"0m check", LoopRequest{"0m", "check"}},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(loopRequest(argument), expected) << argument;
}

TEST(SlashCommandText, RefusesLoopsThatCouldNeverRun) {
    const std::string example = "e.g. `/loop 30m check deploy status`.";
    const std::string noInterval =
        "` is no interval a prompt can repeat at: give a whole number above zero and s, m, h or d, at most a "
        "year, " +
        example;
    const std::string noPrompt = "Nothing to repeat: give the prompt after the interval, " + example;
    // An empty optional means the loop may run. The interval is judged before the prompt: "0m"
    // fails on both counts and gets the interval message.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"30m check deploy status", std::nullopt},
        {"deploy", std::nullopt},
        {"1d  spaced", std::nullopt},
        {"0m check", "`0m" + noInterval},
        {"000s check", "`000s" + noInterval},
        {"367d check", "`367d" + noInterval},
        {"99999999999999999999h check", "`99999999999999999999h" + noInterval},
        {"30m", noPrompt},
        {"30m   ", noPrompt},
        {"30m \t\n ", noPrompt},
        {"0m", "`0m" + noInterval},
    };
    for (const auto& [argument, expected] : cases) {
        const std::optional<LoopRequest> request = loopRequest(argument);
        ASSERT_TRUE(request) << argument;
        EXPECT_EQ(loopRefusal(*request), expected) << argument;
    }
}
