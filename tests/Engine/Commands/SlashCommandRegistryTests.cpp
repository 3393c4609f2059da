/*
 * Pins down the slash command table, the value type of its rows, the search used while typing and
 * the generated help text. The table is one shared object: find returns pointers into it, matches
 * picks commands out of it, and helpMarkdown renders it, so a changed row can affect several tests
 * at once. Exact lookup and search differ on purpose in the checks: find compares words as stored,
 * while matches ignores case and surrounding blanks and accepts the beginning of a word.
 */
#include "Engine/Commands/SlashCommandRegistry.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <unordered_set>

using namespace kestrune;

namespace {

// Keeps the order of the commands, so comparing two lists of names also checks their order.
std::vector<std::string> namesOfCommands(const std::vector<SlashCommand>& commands) {
    std::vector<std::string> names;
    for (const SlashCommand& command : commands)
        names.push_back(command.name);
    return names;
}

} // namespace

TEST(SlashCommandTable, HoldsThirtySevenCommandsWithDistinctLowerCaseWords) {
    const std::vector<SlashCommand>& all = SlashCommandRegistry::all();
    ASSERT_EQ(all.size(), 37u);
    std::set<std::string> words;
    for (const SlashCommand& command : all) {
        std::vector<std::string> commandWords{command.name};
        commandWords.insert(commandWords.end(), command.aliases.begin(), command.aliases.end());
        // Names and aliases go into one set, so an alias may not repeat its own command's name or
        // any word of another command.
        for (const std::string& word : commandWords) {
            EXPECT_TRUE(startsWith(word, "/")) << word;
            EXPECT_EQ(lowercased(word), word);
            EXPECT_TRUE(words.insert(word).second) << "word used twice: " << word;
        }
        // A command typed as its usage shows is recognised by its name.
        EXPECT_TRUE(startsWith(command.usage, command.name)) << command.usage;
        // Addresses are compared, not values: find must return the row in the table itself, not an
        // equal copy.
        EXPECT_EQ(SlashCommandRegistry::find(command.name), &command);
        for (const std::string& alias : command.aliases)
            EXPECT_EQ(SlashCommandRegistry::find(alias), &command) << alias;
    }
    // 37 names and 27 aliases make 64 words. Adding a command or an alias means changing these
    // counts.
    EXPECT_EQ(words.size(), 37u + 27u);
    EXPECT_EQ(SlashCommandRegistry::find("/nope"), nullptr);
    EXPECT_EQ(SlashCommandRegistry::find("/HELP"), nullptr) << "words are compared as stored";
}

TEST(SlashCommandTable, RowsKeepTheirOrderTextsAndDefaults) {
    const std::vector<SlashCommand>& all = SlashCommandRegistry::all();
    // Rows are addressed by position here, so inserting or moving a command shifts the indices
    // checked below it.
    EXPECT_EQ(all.front(), SlashCommand("/help", {"/?"}, "Show available slash commands", "/help"));
    EXPECT_EQ(all[2], SlashCommand("/model", {"/m"}, "Switch model", "/model <name>",
                                   "model-id (from available models)"));
    EXPECT_EQ(all[4].summary, "Toggle Always-Approve mode (YOLO \xE2\x80\x94 no tool prompts)");
    EXPECT_EQ(all[22].aliases, (std::vector<std::string>{"/config", "/preferences", "/prefs"}));
    EXPECT_EQ(all[33].name, "/mcps");
    EXPECT_EQ(all[33].aliases,
              (std::vector<std::string>{"/mcp", "/skills", "/plugins", "/hooks", "/extensions"}));
    EXPECT_EQ(all[33].summary, "Open Extensions (MCP \xC2\xB7 Skills \xC2\xB7 Plugins \xC2\xB7 Hooks)");
    EXPECT_EQ(all.back(),
              SlashCommand("/view-plan", {"/show-plan", "/plan-view"}, "Show the current plan.md"));
    // Commands without a usage show their name, and carry no argument hint.
    EXPECT_EQ(all[15].usage, all[15].name);
    EXPECT_EQ(all[29].usage, all[29].name);
    EXPECT_FALSE(all[29].argumentHint);
}

// Eight threads ask for the table, and all must get the same address. When this test runs in a
// process of its own, nothing before it has built the table.
TEST(SlashCommandTable, IsBuiltOnceWhenManyThreadsAskFirst) {
    std::vector<const std::vector<SlashCommand>*> seen(8);
    {
        // The inner scope matters: std::jthread joins when destroyed, so every slot is written
        // before the comparison reads it. Each thread writes just its own slot, so the vector,
        // sized beforehand, needs no lock.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &SlashCommandRegistry::all(); });
    }
    for (const auto* table : seen)
        EXPECT_EQ(table, seen.front());
}

TEST(SlashCommandValue, EqualityAndHashCoverEveryField) {
    const SlashCommand base("/x", {"/a", "/b"}, "Summary", "/x <y>", "hint");
    const std::hash<SlashCommand> hash;
    EXPECT_EQ(base, SlashCommand("/x", {"/a", "/b"}, "Summary", "/x <y>", "hint"));
    EXPECT_EQ(hash(base), hash(SlashCommand("/x", {"/a", "/b"}, "Summary", "/x <y>", "hint")));
    // Each variant changes a single field of the base: the name, the order of the aliases, their
    // number, the summary, the usage, and twice the hint. A field left out of equality or of the
    // hash makes its variant look like the base.
    const std::vector<SlashCommand> variants{
        {"/z", {"/a", "/b"}, "Summary", "/x <y>", "hint"},
        {"/x", {"/b", "/a"}, "Summary", "/x <y>", "hint"},
        {"/x", {"/a"}, "Summary", "/x <y>", "hint"},
        {"/x", {"/a", "/b"}, "Other", "/x <y>", "hint"},
        {"/x", {"/a", "/b"}, "Summary", "/x", "hint"},
        {"/x", {"/a", "/b"}, "Summary", "/x <y>", ""},
        {"/x", {"/a", "/b"}, "Summary", "/x <y>", std::nullopt},
    };
    // Holds the base's hash and, after the loop, those of the seven variants. Eight distinct
    // values are expected, so a collision between two variants fails too, which is stricter than a
    // hash has to be.
    std::unordered_set<std::size_t> hashes{hash(base)};
    for (const SlashCommand& variant : variants) {
        EXPECT_NE(variant, base) << variant.name << " " << variant.usage;
        hashes.insert(hash(variant));
    }
    // An absent hint and an empty one differ in value and (through the marker) in hash.
    EXPECT_EQ(hashes.size(), variants.size() + 1);
    // With no usage given, the constructor falls back to the name.
    EXPECT_EQ(SlashCommand("/x", {}, "s").usage, "/x");
}

TEST(SlashCommandMatching, FollowsTheFirstTypedWord) {
    const std::vector<std::string> everything = namesOfCommands(SlashCommandRegistry::all());
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Just the first word counts, so "/ model" searches for a bare slash and lists everything, and
    // "/help me with this" still finds /help. A missing slash is supplied: "?" finds the alias
    // "/?". Aliases match too, but the command's name is returned, once: "/plan" also brings
    // /view-plan through "/plan-view", and "/EX" brings /mcps through "/extensions". Results stay
    // in table order, and a doubled slash matches nothing.
    const std::vector<Case> cases{
        {"", everything},
        {"   \n", everything},
        {"/", everything},
        {"/ model", everything},
        {"/mo", {"/model"}},
        {"mo", {"/model"}},
        {"/HELP", {"/help"}},
        {"/help me with this", {"/help"}},
        {"?", {"/help"}},
        {"/?", {"/help"}},
        {"/plan", {"/plan", "/view-plan"}},
        {"/mcp", {"/mcps"}},
        {"  /EX  ", {"/exit-plan", "/export", "/mcps"}},
        {"/imagine", {"/imagine", "/imagine-video"}},
        {"/zzz", {}},
        {"//help", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(namesOfCommands(SlashCommandRegistry::matches(test.query)), test.expected)
            << "query '" << test.query << "'";
}

TEST(SlashCommandHelp, ListsEveryCommandBetweenHeadingAndTips) {
    const std::string help = SlashCommandRegistry::helpMarkdown();
    // The first four blocks show the variations: aliases in brackets after the usage, no brackets
    // when there are none (/effort), and a hint in italics just where the command has one.
    EXPECT_TRUE(startsWith(help,
                           "# Slash commands\n\nType `/` in the composer to search. Select a command or "
                           "press Return to run.\n\n**/help** (/?)\nShow available slash commands\n\n"
                           "**/new** (/clear)\nStart a new conversation in this session\n\n"
                           "**/model <name>** (/m)\nSwitch model\n_model-id (from available models)_\n\n"
                           "**/effort <level>**\nSet reasoning effort\n_low | medium | high | xhigh_\n\n"))
        << help.substr(0, 400);
    // The text ends with the last tip and no line break after it, which the line count below
    // relies on.
    EXPECT_TRUE(endsWith(help, "Show the current plan.md\n\n**Tips**\n- Attach files with the paperclip or "
                               "`@path` in your message\n- Skills appear as `/skill-name` when installed for "
                               "this app"));
    EXPECT_NE(help.find("\n**/settings** (/config, /preferences, /prefs)\nOpen the settings modal\n\n"),
              std::string::npos);
    // Four lines of heading, one block per command (usage, summary, hint when present, blank), three tips.
    std::size_t expectedLines = 4 + 3;
    // Starting from 7, /help and /new add 3 each and /model and /effort, which have hints, 4 each,
    // giving 21 after four commands.
    for (const SlashCommand& command : SlashCommandRegistry::all())
        expectedLines += command.argumentHint ? 4 : 3;
    EXPECT_EQ(splitLines(help).size(), expectedLines);
}
