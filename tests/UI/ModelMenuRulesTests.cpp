// The model menu's rows over lists of any length: the order, the leading current and recent models
// of a long list, and the filter.
#include "UI/Session/Desk/ModelMenuRules.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrune;
namespace Rules = kestrune::ModelMenuRules;

namespace {

std::vector<ModelChoice> served(std::size_t count) {
    std::vector<ModelChoice> choices;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "org/Model-" + std::to_string(i) + ":Q4_K_M";
        choices.push_back({.id = id, .title = id});
    }
    return choices;
}

// The shown rows as "position" or "position*" for a leading one.
std::vector<std::string> shown(const std::vector<ModelChoice>& choices, std::size_t current,
                               const std::vector<std::size_t>& recent, std::string_view filter) {
    std::vector<std::string> texts;
    for (const ModelChoice& choice : choices) {
        texts.push_back(Rules::matchText(choice));
    }
    std::vector<std::string> out;
    for (const Rules::Row& row : Rules::shownRows(
             choices.size(), [&](std::size_t i) -> std::string_view { return texts[i]; }, current, recent,
             filter)) {
        out.push_back(std::to_string(row.choice) + (row.leading ? "*" : ""));
    }
    return out;
}

} // namespace

// A short list keeps its order whatever is current; a long one leads with the current model, then
// the recent ones (each once, the current not twice), then the rest in the list's order.
TEST(ModelMenuRules, ALongListLeadsWithTheCurrentAndRecentModels) {
    const auto few = served(3);
    EXPECT_EQ(shown(few, 2, {1}, ""), (std::vector<std::string>{"0", "1", "2"}));

    const auto many = served(Rules::longListFrom);
    const auto rows = shown(many, 7, {3, 7, 12}, "");
    ASSERT_EQ(rows.size(), many.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
              (std::vector<std::string>{"7*", "3*", "12*", "0", "1"}));
    EXPECT_EQ(rows.back(), std::to_string(many.size() - 1));
    // No current model listed: the recent ones lead alone.
    EXPECT_EQ(shown(many, Rules::notListed, {5}, "").front(), "5*");
}

// Every typed word must be in the id or title, case aside, in any order; the leading rows stay
// first among those that match.
TEST(ModelMenuRules, AFilterKeepsTheRowsHoldingEveryWord) {
    struct Case {
        const char* name;
        std::string_view filter;
        std::vector<std::string> rows;
    };
    auto many = served(40);
    many[30] = {.id = "zori-4.6", .title = "Zori 4.6"};
    const Case cases[] = {
        {"one word, any case", "MODEL-3", {"3", "31", "32", "33", "34", "35", "36", "37", "38", "39"}},
        {"the title", "zori 4.6", {"30*"}},
        {"two words in any order", "q4_k_m 17", {"17"}},
        {"spaces around", "  -39  ", {"39"}},
        {"nothing matches", "qwen", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(many, 30, {}, c.filter), c.rows);
    }
    // A letter beyond ASCII matches only in the case typed.
    EXPECT_TRUE(Rules::matches(Rules::matchText({.id = "m", .title = "Modèle"}), "MODè"));
    EXPECT_FALSE(Rules::matches(Rules::matchText({.id = "m", .title = "Modèle"}), "modÈ"));
}

TEST(ModelMenuRules, TheRecentModelsAreTheLatestSessionsEachOnce) {
    using std::chrono::milliseconds;
    const auto at = [](int ms) { return Date{milliseconds{ms}}; };
    const std::vector<DashboardRow> rows{
        {.id = "a", .modelId = "old", .updatedAt = at(1)}, {.id = "b", .modelId = "new", .updatedAt = at(9)},
        {.id = "c", .modelId = "", .updatedAt = at(10)},   {.id = "d", .modelId = "new", .updatedAt = at(8)},
        {.id = "e", .modelId = "m2", .updatedAt = at(7)},  {.id = "f", .modelId = "m3", .updatedAt = at(6)},
        {.id = "g", .modelId = "m4", .updatedAt = at(5)},  {.id = "h", .modelId = "m5", .updatedAt = at(4)},
    };
    EXPECT_EQ(Rules::recentModelIds(rows), (std::vector<std::string>{"new", "m2", "m3", "m4", "m5"}));
}
