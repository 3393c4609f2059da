/*
 * Covers the user's preferences as a value and as two files in the memory folder. The value keeps
 * two switches and a list of cleaned-up notes, and turns them into bullets for a prompt block. The
 * store loads it from preferences.json, and saving writes that file and also rewrites a managed
 * section of MEMORY.md. Much of the testing is about what must be left alone: text around the
 * section, files that cannot be decoded or read, and symbolic links.
 */
#include "Model/Configuration/UserPreferences.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "support/FileAccessChecks.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace kestrune;
using kestrune::testkit::readFixture;
using kestrune::testkit::TempHome;
using Bullet = UserPreferences::ContextBullet;

namespace {

// The three built-in lines are spelled out here and not taken from the class, so a change of
// wording there fails these tests.
const std::string productStandard = "UI must be polished and true to the Linux desktop (glass panels, clean "
                                    "column splits, no crushed icons). This is not optional.";
const std::string noWarningsLine =
    "No compiler/linter warnings — fix issues you introduce; don’t leave yellow warnings.";
const std::string planApprovalLine =
    "Plan approval is session-parked and re-openable — not a disposable global modal.";

// The constructor trims notes and drops blank and repeated ones, so four inputs leave two. The
// block puts the product standard first, then the lines of the switches that are on, then the
// notes in the order given.
TEST(UserPreferences, PromptBlockListsTheBulletsInOrder) {
    UserPreferences preferences(true, true, {"  keep it short ", "keep it short", "", "Use tabs"});
    EXPECT_EQ(preferences.notes, (std::vector<std::string>{"keep it short", "Use tabs"}));
    EXPECT_EQ(
        preferences.promptBlock(),
        "<user_preferences>\nThe user set these preferences in Kestrune (Context → Preferences). Follow them "
        "unless they contradict a later explicit instruction:\n- " +
            productStandard + "\n- " + noWarningsLine + "\n- " + planApprovalLine +
            "\n- keep it short\n- Use tabs\n</user_preferences>");
    EXPECT_EQ(preferences.contextBullets().back().id(), "userNote|Use tabs");
}

TEST(UserPreferences, EditingKeepsNotesNormalised) {
    UserPreferences preferences(true, true, {"x", "y"});
    // A note is trimmed before it is judged: blank text and " x\n", a repeat of "x", are turned
    // down with false. The comparison is case-sensitive, so "X" counts as new.
    EXPECT_FALSE(preferences.addNote("   \n"));
    EXPECT_FALSE(preferences.addNote(" x\n"));
    EXPECT_TRUE(preferences.addNote("X"));
    // Assigning the field directly bypasses the clean-up, which is how a duplicate gets in.
    // removeNote then has to remove every copy, not just the first.
    preferences.notes = {"x", "y", "x"};
    preferences.removeNote("x");
    EXPECT_EQ(preferences.notes, std::vector<std::string>{"y"});
    // With one note left, -1 and 1 lie just outside the valid range on either side, and both are
    // ignored.
    preferences.removeNoteAt(-1);
    preferences.removeNoteAt(1);
    EXPECT_EQ(preferences.notes, std::vector<std::string>{"y"});

    auto bullets = preferences.contextBullets();
    // The first bullet is the product standard, which cannot be removed. Index 2 is the plan
    // approval line, and removing that turns its switch off. Even clearAll leaves the product
    // standard in place.
    preferences.remove(bullets[0]);
    EXPECT_EQ(preferences, UserPreferences(true, true, {"y"}));
    preferences.remove(bullets[2]);
    EXPECT_TRUE(preferences.noWarnings);
    EXPECT_FALSE(preferences.planApprovalInSession);
    preferences.clearAll();
    EXPECT_EQ(preferences.contextBullets(),
              (std::vector<Bullet>{{Bullet::Kind::productStandard, productStandard, {}}}));
}

struct DecodeCase {
    const char* json;
    std::optional<UserPreferences> expected; // nullopt: the document is refused
};

// A missing or null switch counts as on, but one of the wrong type makes the whole document
// refused. Notes are treated more leniently: a string is split into lines, and a list with one
// element that is not a string is dropped as a whole, so ["x", 3] does not even keep "x".
TEST(UserPreferences, DecodesTheStoredForm) {
    const DecodeCase cases[] = {
        {"{}", UserPreferences::defaults()},
        {R"({"noWarnings": null, "planApprovalInSession": false})", UserPreferences(true, false, {})},
        {R"({"notes": "a\n\n  b  \na"})", UserPreferences(true, true, {"a", "b"})},
        {R"({"notes": [" x", "x", "", "y"]})", UserPreferences(true, true, {"x", "y"})},
        {R"({"notes": ["x", 3]})", UserPreferences::defaults()},
        {R"({"notes": 7, "other": 1})", UserPreferences::defaults()},
        {R"({"noWarnings": "yes"})", std::nullopt},
        {R"([true])", std::nullopt},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each case must be valid JSON; a refusal
        // has to come from fromJson.
        Json document = *parseJson(c.json);
        if (c.expected) {
            EXPECT_EQ(UserPreferences::fromJson(document), *c.expected) << c.json;
        } else {
            EXPECT_ANY_THROW(UserPreferences::fromJson(document)) << c.json;
        }
    }
    UserPreferences value(false, true, {"n"});
    EXPECT_EQ(UserPreferences::fromJson(value.toJson()), value);
}

class PreferencesStore : public ::testing::Test {
  protected:
    TempHome home;
    // Both helpers only build paths. Nothing exists there until a test or the store creates it.
    std::filesystem::path memoryFile() const { return home.zoriHome() / "memory" / "MEMORY.md"; }
    std::filesystem::path preferencesFile() const { return home.zoriHome() / "memory" / "preferences.json"; }
};

// Loading must have no side effects: neither a missing file nor a MEMORY.md that mentions
// preferences may lead to a preferences.json. Free text in the memory file is not interpreted
// either, so the import returns the defaults.
TEST_F(PreferencesStore, LoadFallsBackWithoutWriting) {
    EXPECT_EQ(UserPreferencesStore::load(ZoriPaths::fromEnvironment()), UserPreferences::defaults());
    home.dir().write("zori/memory/MEMORY.md", "# Memory\nMy PREFERENCES: no warnings please\n");
    EXPECT_EQ(UserPreferencesStore::importFromMemoryFile(ZoriPaths::fromEnvironment()),
              UserPreferences::defaults());
    EXPECT_EQ(UserPreferencesStore::load(ZoriPaths::fromEnvironment()), UserPreferences::defaults());
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));

    home.dir().write("zori/memory/preferences.json", R"({"noWarnings": false, "notes": ["n"]})");
    EXPECT_EQ(UserPreferencesStore::load(ZoriPaths::fromEnvironment()), UserPreferences(false, true, {"n"}));
}

TEST_F(PreferencesStore, SaveWritesJsonAndCreatesTheMemoryFile) {
    // With both switches off and no notes, the product standard is the only bullet left in the new
    // memory file.
    UserPreferences preferences(false, false, {});
    EXPECT_TRUE(UserPreferencesStore::save(ZoriPaths::fromEnvironment(), preferences));
    EXPECT_EQ(UserPreferencesStore::load(ZoriPaths::fromEnvironment()), preferences);
    EXPECT_EQ(home.dir().read("zori/memory/MEMORY.md"), "# Global Memory\n\n## Preferences\n\n<!-- Managed "
                                                        "by Kestrune Context → Preferences. Edit here or in "
                                                        "the app. -->\n- " +
                                                            productStandard + "\n");
}

// Loading falls back to the defaults here, so a save that went ahead would replace the user's own
// text with them. The save is refused before either file is touched, and preferencesFileProblem
// reports that something is wrong.
TEST_F(PreferencesStore, UndecodablePreferencesFileIsNeverOverwritten) {
    const std::string handWritten = R"({"noWarnings": "sometimes", "notes": ["mine"]})";
    home.dir().write("zori/memory/preferences.json", handWritten);
    home.dir().write("zori/memory/MEMORY.md", "# Memory\n");

    EXPECT_EQ(UserPreferencesStore::load(ZoriPaths::fromEnvironment()), UserPreferences::defaults());
    EXPECT_TRUE(UserPreferencesStore::preferencesFileProblem(ZoriPaths::fromEnvironment()).has_value());
    EXPECT_FALSE(UserPreferencesStore::save(ZoriPaths::fromEnvironment(), UserPreferences::defaults()));
    EXPECT_EQ(home.dir().read("zori/memory/preferences.json"), handWritten);
    EXPECT_EQ(home.dir().read("zori/memory/MEMORY.md"), "# Memory\n");
}

// Adds a parameter to the existing fixture. WithParamInterface is needed because PreferencesStore
// itself derives from the plain Test class.
class MemoryRewrite : public PreferencesStore, public ::testing::WithParamInterface<const char*> {};

// The comparison covers the whole file, so text before and after the section must come through
// unchanged.
TEST_P(MemoryRewrite, ReplacesOnlyTheManagedSection) {
    std::string name = GetParam();
    home.dir().write("zori/memory/MEMORY.md", readFixture("config/memory-rewrite/" + name + ".before.md"));
    UserPreferences preferences(false, true, {"Answer in British English"});
    EXPECT_TRUE(UserPreferencesStore::save(ZoriPaths::fromEnvironment(), preferences));
    EXPECT_EQ(home.dir().read("zori/memory/MEMORY.md"),
              readFixture("config/memory-rewrite/" + name + ".after.md"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MemoryRewrite,
                         ::testing::Values("section-present", "section-absent", "section-at-end"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Hyphens are not allowed in GoogleTest parameter names.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The search for "## Preferences" also matches from the second "#" of "### Preferences". The first
// "#" therefore stays in front of the new section, and the old body is replaced up to "## Next".
TEST(MemorySection, MatchInsideAThirdLevelHeadingKeepsItsFirstHash) {
    UserPreferences none(false, false, {});
    std::string text =
        UserPreferencesStore::memoryTextWithSection("# T\n### Preferences\nold\n## Next\n", none);
    EXPECT_EQ(text, "# T\n#" + UserPreferencesStore::preferencesSection(none) + "\n\n\n## Next\n");
}

TEST_F(PreferencesStore, MemoryFileThatIsNotUtf8IsNeverReplaced) {
    // The byte E4 followed by "r" is not valid UTF-8.
    const std::string latin1 = "# Notizen\n\xE4rger mit dem Build\n## Preferences\n- old\n";
    home.dir().write("zori/memory/MEMORY.md", latin1);
    EXPECT_FALSE(UserPreferencesStore::save(ZoriPaths::fromEnvironment(), UserPreferences::defaults()));
    EXPECT_EQ(home.dir().read("zori/memory/MEMORY.md"), latin1);
    // The preferences themselves are stored although save returned false, so that result does not
    // mean that nothing was written.
    EXPECT_TRUE(std::filesystem::exists(preferencesFile()));
}

// Replacing the file by renaming a new one over its path would destroy the link and leave the real
// notes out of date. The test therefore checks both the link and its target.
TEST_F(PreferencesStore, LinkedMemoryFileIsUpdatedWhereItLives) {
    auto notes = home.dir().write("notes/MEMORY.md", "# Mine\n");
    std::filesystem::create_directories(memoryFile().parent_path());
    std::filesystem::create_symlink(notes, memoryFile());
    EXPECT_TRUE(UserPreferencesStore::save(ZoriPaths::fromEnvironment(), UserPreferences(false, false, {})));
    EXPECT_TRUE(std::filesystem::is_symlink(memoryFile()));
    EXPECT_EQ(home.dir().read("notes/MEMORY.md"),
              "# Mine\n\n" + UserPreferencesStore::preferencesSection(UserPreferences(false, false, {})) +
                  "\n");
}

TEST_F(PreferencesStore, UnreadableMemoryFileIsNeverReplaced) {
    auto file = home.dir().write("zori/memory/MEMORY.md", "# private\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    {
        // Root reads any file unless its override is lowered; CI runs as root.
        testkit::FileAccessChecks checked;
        // Confirms that the file really is unreadable at this point; otherwise the refusal below
        // would prove nothing.
        ASSERT_FALSE(std::ifstream(file).good());
        EXPECT_FALSE(
            UserPreferencesStore::syncMemoryFile(ZoriPaths::fromEnvironment(), UserPreferences::defaults()));
    }
    // Access has to be restored before the content can be read back for the comparison.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(home.dir().read("zori/memory/MEMORY.md"), "# private\n");
}

} // namespace
