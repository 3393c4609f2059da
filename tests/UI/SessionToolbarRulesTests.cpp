// The session toolbar's menus and faces, and the window's title and folder line.
#include "Model/Catalog/ModelCatalog.hpp"
#include "UI/Session/Desk/SessionToolbarRules.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
namespace Rules = kestrune::SessionToolbarRules;

namespace {

// The default sits second, so taking the default and taking the first entry give different ids.
// The first entry has a subtitle and the second has none, which the face tests use to cover both
// forms of the help text.
const std::vector<ModelChoice> listed{
    {.id = "zori-code-fast-1", .title = "Zori Code Fast", .subtitle = "Quick edits"},
    {.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true},
};

// Keeps the order of the choices, so a comparison with a literal vector checks the menu's order as
// well as its content.
std::vector<std::string> ids(const std::vector<ModelChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& choice : choices) {
        out.push_back(choice.id);
    }
    return out;
}

} // namespace

// Each row empties one more source than the row before, and an empty string counts as not set. The
// chrome's "zori-x" is in no list and is still returned, so an id that is already set is not
// checked against the available models.
TEST(SessionToolbarRules, TheCurrentModelFallsBackFromChromeToSnapshotToTheList) {
    struct Case {
        const char* name;
        const char* chrome;
        const char* snapshot;
        std::vector<ModelChoice> available;
        std::string expected;
    };
    // Holds only the entry that is not marked default. The search for a default then finds nothing
    // and the first entry has to be taken.
    const std::vector<ModelChoice> noDefault{listed[0]};
    const Case cases[] = {
        {"chrome", "zori-x", "zori-4.6", listed, "zori-x"},
        {"snapshot", "", "zori-code-fast-1", listed, "zori-code-fast-1"},
        {"the list's default", "", "", listed, "zori-4.6"},
        {"the list's first", "", "", noDefault, "zori-code-fast-1"},
        {"the built-in default", "", "", {}, std::string(ModelCatalog::builtInDefaultModelId)},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message. EXPECT_EQ does not end the test, so later rows
        // still run after one fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::currentModelId(c.chrome, c.snapshot, c.available), c.expected);
    }
}

// One's own server ranks none of its models: without the session's own, the toolbar shows the model a new
// session would use, and says so when there is none rather than offering another's.
TEST(SessionToolbarRules, OnOnesOwnServerTheModelIsTheSessionsElseTheConfigurationsElseNone) {
    struct Case {
        const char* name;
        const char* chrome;
        const char* snapshot;
        const char* configured;
        std::string expected;
    };
    // The ids contain colons and dots and must come back exactly as given. In the last row the
    // result is an empty string, which stands for no model, where the test above ends in a
    // built-in default.
    const Case cases[] = {
        {"chrome", "qwen2.5-coder:7b", "llama3.2:1b", "phi4", "qwen2.5-coder:7b"},
        {"snapshot", "", "llama3.2:1b", "phi4", "llama3.2:1b"},
        {"the configuration's", "", "", "phi4", "phi4"},
        {"none", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::ownServerModelId(c.chrome, c.snapshot, c.configured), c.expected);
    }
    // A default-constructed choice stands for no model. The effort "high" is passed in but must
    // appear in none of the three texts, as there is no model for it to describe.
    const auto texts = Rules::modelItem(false, ModelChoice{}, "high");
    EXPECT_EQ(texts.title, "No model");
    EXPECT_EQ(texts.help, "No model chosen — pick one the server lists, or type its id in Settings → Models");
    EXPECT_EQ(texts.accessibleName, "Model: none chosen");
}

// One's own server's menu is the ids it listed, in its order, titled by themselves and none the
// default; until it has listed a model, a note in their place says why there is none.
TEST(SessionToolbarRules, AnOwnServersMenuIsWhatItListedOrSaysWhyNothing) {
    using State = ModelServerListing::State;
    // A row fills either the ids or the note and leaves the other empty, so the menu never shows a
    // note beside models.
    struct Case {
        const char* name;
        ModelServerListing listing;
        std::vector<std::string> ids;
        std::string note;
    };
    // The full base URL is part of the listing, while the notes show only host and port. That
    // short form is handed to serverMenu as its second argument.
    const std::string base = "http://10.0.0.5:8080/v1";
    // The last two rows share the state "failed" and differ in the reason and the final flag. The
    // flag changes the advice from typing the model's id to entering an API key, so the state
    // alone does not decide the text.
    const Case cases[] = {
        {"listed",
         {base, State::listed, {"qwen2.5-coder:7b", "llama3.2:1b"}},
         {"qwen2.5-coder:7b", "llama3.2:1b"},
         ""},
        {"listed nothing",
         {base, State::listed, {}},
         {},
         "10.0.0.5:8080 lists no models — load or pull a model there, or type its id in Settings → Models"},
        {"not asked", {base, State::notAsked, {}}, {}, "10.0.0.5:8080 not asked for its models yet"},
        {"asking", {base, State::asking, {}}, {}, "Asking 10.0.0.5:8080 for its models…"},
        {"failed",
         {base, State::failed, {}, "no answer within 60 s"},
         {},
         "10.0.0.5:8080 did not list its models: no answer within 60 s — type the model's id in Settings → "
         "Models"},
        {"refused for want of a key",
         {base, State::failed, {}, "it answered HTTP 401", true},
         {},
         "10.0.0.5:8080 did not list its models: it answered HTTP 401 — enter its API key in Settings → "
         "Account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rules::ServerMenu menu = Rules::serverMenu(c.listing, "10.0.0.5:8080");
        EXPECT_EQ(ids(menu.choices), c.ids);
        EXPECT_EQ(menu.note, c.note);
        // Runs only for the row that lists models. For the others the comparison of ids above has
        // already shown that the menu is empty.
        for (const ModelChoice& choice : menu.choices) {
            EXPECT_EQ(choice.title, choice.id);
            EXPECT_FALSE(choice.isDefault);
        }
    }
    EXPECT_EQ(Rules::serverHeader("10.0.0.5:8080"), "Model server at 10.0.0.5:8080");
}

// A model the list does not name is offered by its own id, and its face says it is not listed.
TEST(SessionToolbarRules, AnUnlistedModelIsNamedByItsId) {
    const ModelChoice unlisted = Rules::unlistedChoice("zori-legacy");
    EXPECT_EQ(unlisted.id, "zori-legacy");
    EXPECT_EQ(unlisted.title, "zori-legacy");
    EXPECT_FALSE(unlisted.isDefault);
    const auto texts = Rules::modelItem(false, unlisted, "medium");
    EXPECT_EQ(texts.title, "zori-legacy (medium)");
    // The help has the same shape as for a listed model with a subtitle: name, colon, text, then
    // the effort. The message about the missing listing stands where the subtitle would.
    EXPECT_EQ(texts.help, "zori-legacy: Not in available models — switch to a listed model · Medium Effort");
    EXPECT_EQ(texts.accessibleName, "Model zori-legacy, Medium Effort");
}

// The title carries the raw effort in brackets, while the help and the accessible name spell it
// out: "xhigh" becomes "Extra High Effort". Without a subtitle the help drops the colon too. In
// demo mode neither the choice nor the effort leaves a trace in the texts.
TEST(SessionToolbarRules, TheModelItemsFaceHelpAndAccessibleName) {
    struct Case {
        const char* name;
        bool demo;
        ModelChoice choice;
        const char* effort;
        Rules::ItemTexts expected;
    };
    const Case cases[] = {
        {"with a subtitle",
         false,
         listed[0],
         "xhigh",
         {"Zori Code Fast (xhigh)", "Zori Code Fast: Quick edits · Extra High Effort",
          "Model Zori Code Fast, Extra High Effort"}},
        {"without one",
         false,
         listed[1],
         "low",
         {"Zori 4.6 (low)", "Zori 4.6 · Low Effort", "Model Zori 4.6, Low Effort"}},
        {"demo mode",
         true,
         listed[1],
         "high",
         {"Demo Guide", "Demo mode — scripted replies only", "Demo model"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = Rules::modelItem(c.demo, c.choice, c.effort);
        EXPECT_EQ(texts.title, c.expected.title);
        EXPECT_EQ(texts.help, c.expected.help);
        EXPECT_EQ(texts.accessibleName, c.expected.accessibleName);
    }
}

TEST(SessionToolbarRules, EffortsRunFromHighestToLowestAndModesInMenuOrder) {
    std::vector<std::string_view> efforts;
    for (const auto& row : Rules::efforts) {
        efforts.push_back(row.name);
    }
    // Compares the whole list, so adding, removing or moving an effort fails here.
    EXPECT_EQ(efforts, (std::vector<std::string_view>{"Extra High Effort", "High Effort", "Medium Effort",
                                                      "Low Effort"}));
    // An unknown effort falls back to "high", which is the second entry and not the first.
    EXPECT_EQ(Rules::effort("unknown").raw, "high");

    const auto plan = Rules::modeItem("plan");
    EXPECT_EQ(plan.title, "Plan");
    // The two literals join into one string with two spaces on either side of the dot, and the
    // comparison is exact about them.
    EXPECT_EQ(plan.help, "Session mode — Explore & write plan.md — no code edits until you exit plan mode.  "
                         "·  Shift+Tab to cycle");
    EXPECT_EQ(plan.accessibleName, "Session mode Plan");
    EXPECT_EQ(Rules::modeItem("alwaysApprove").title, "Always-Approve");

    const auto size = Rules::textSizeItem(3);
    EXPECT_EQ(size.title, "Extra Large");
    EXPECT_EQ(size.help, "Chat text size — Extra Large");
    EXPECT_EQ(size.accessibleName, "Text size, Extra Large");
    // "Text size, " is 11 characters long, counting the comma and the space after it. Only the
    // length is checked here; the wording is covered by the accessible name above.
    EXPECT_EQ(Rules::textSizeAccessiblePrefix.size(), 11U);
}

// Covers the four combinations of the two flags. With the second one false the first changes
// nothing, so being on the other provider is not enough to be offered the switch back.
TEST(SessionToolbarRules, TheModelMenusLastGroupFollowsProviderAndSystem) {
    using enum Rules::LastGroup;
    EXPECT_EQ(Rules::lastGroup(false, false), refreshOnly);
    EXPECT_EQ(Rules::lastGroup(true, false), refreshOnly);
    EXPECT_EQ(Rules::lastGroup(false, true), refreshOrOnDevice);
    EXPECT_EQ(Rules::lastGroup(true, true), switchToZori);
    EXPECT_EQ(Rules::providerName(false), "Zori Build (vEZ)");
    EXPECT_EQ(Rules::providerName(true), "Apple Intelligence");
}

TEST(SessionToolbarRules, TheWindowTitleAndFolderFallBackToTheSelectedRow) {
    // Row "b" has a row but no title, which tells an empty title apart from a missing row: the
    // first stays empty, the second becomes "Session". Its folder lies outside the home folder and
    // so is shown in full.
    const std::vector<DashboardRow> rows{
        {.id = "a", .title = "Fix uploads", .cwd = "/home/kim/src/app"},
        {.id = "b", .title = "", .cwd = "/srv/data"},
    };
    struct Case {
        const char* name;
        const char* chromeTitle;
        const char* chromeFolder;
        const char* selected;
        const char* title;
        const char* folder;
    };
    const Case cases[] = {
        {"the chrome's", "Bound", "/home/kim/work", "a", "Bound", "~/work"},
        {"the row's while the chrome is empty", "", "", "a", "Fix uploads", "~/src/app"},
        {"an empty row title stays empty", "", "", "b", "", "/srv/data"},
        {"no matching row", "", "", "zz", "Session", ""},
        {"nothing selected", "", "", "", "Session", ""},
        {"the home folder itself", "T", "/home/kim", "", "T", "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::windowTitle(c.chromeTitle, rows, c.selected), c.title);
        EXPECT_EQ(Rules::windowSubtitle(c.chromeFolder, rows, c.selected, "/home/kim"), c.folder);
    }
}

// The widths are chosen to hit the limits exactly. 300 + 70 + 80 = 450 fits, and at 449 the first
// entry folds, leaving a need of 380. At 379 the second folds too. The result is a count from the
// front of the list, so the order of the widths decides what goes first.
TEST(SessionToolbarRules, SecondaryControlsGiveWayInOrderUntilTheRestFits) {
    // The text size menu 70 wide, the mode menu 80, beside 300 of primary controls.
    const std::vector<double> secondary{70, 80};
    struct Case {
        const char* name;
        double available;
        int folded;
    };
    const Case cases[] = {
        {"room for all", 450, 0},
        {"one short: the text size goes", 449, 1},
        {"room without the text size", 380, 1},
        {"then the mode goes", 379, 2},
        {"narrower than the primary ones: still only the secondary go", 200, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::foldedSecondaryControls(c.available, 300, secondary), c.folded);
    }
    // The count cannot exceed the number of secondary controls. With none it is 0, even though 100
    // is too narrow for the 300 of primary ones.
    EXPECT_EQ(Rules::foldedSecondaryControls(100, 300, {}), 0);
}
