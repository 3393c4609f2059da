/*
 * Exercises skill listing, skill loading and plugin discovery against a real folder tree on disk.
 * A fixture copies a sample tree into a temporary home, and every call then finds that home
 * through the environment. Listings come back as one string of two-line entries, which a helper
 * cuts apart so that they can be sorted and compared. The later tests add files to the tree, or
 * start from a home without any.
 */
#include "Model/Configuration/PluginLoader.hpp"
#include "Model/Configuration/SkillDiscovery.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace kestrune;
using kestrune::testkit::fixturePath;
using kestrune::testkit::TempHome;

namespace {

namespace fs = std::filesystem;

class SkillsTree : public ::testing::Test {
  protected:
    // ZoriPaths::fromEnvironment() resolves to this home while it is alive, so the expected paths
    // are built from it too.
    TempHome home;

    void SetUp() override {
        // The target has to exist first: the copy then puts the contents of skills-tree directly
        // into it.
        fs::create_directories(home.zoriHome());
        fs::copy(fixturePath("config/skills-tree"), home.zoriHome(), fs::copy_options::recursive);
    }

    // The ellipsis follows every summary, even an empty one, so "empty" is expected as "- empty:
    // …".
    std::string entry(const std::string& name, const std::string& summary,
                      const std::string& relative) const {
        return "- " + name + ": " + summary + "…\n  Path: " + (home.zoriHome() / relative).string();
    }

    // Entries in discovery order within each root are the file system's; compare as sorted lists per root.
    static std::vector<std::string> entries(const std::string& listing) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < listing.size()) {
            // An entry is exactly two lines, so the cut falls at the second line feed after start.
            // The last entry has none after its path and runs to the end of the text.
            std::size_t second = listing.find('\n', listing.find('\n', start) + 1);
            if (second == std::string::npos)
                second = listing.size();
            lines.push_back(listing.substr(start, second - start));
            start = second + 1;
        }
        return lines;
    }
};

// Roots come in a fixed order: four user skills, two bundled ones, one from a plugin. "shared" is
// listed from both roots, as listing does not drop duplicates. The four spaces in beta's summary
// come from joining "Beta skill", a line of two spaces and "second" with single spaces: 1 + 2 + 1.
TEST_F(SkillsTree, ListsEverySkillFileWithItsSummary) {
    std::vector<std::string> listed = entries(SkillDiscovery::listSkills(ZoriPaths::fromEnvironment()));
    // Must stop the test on a mismatch, because the iterator ranges below assume seven entries.
    ASSERT_EQ(listed.size(), 7u);
    std::vector<std::string> user(listed.begin(), listed.begin() + 4);
    std::vector<std::string> bundled(listed.begin() + 4, listed.begin() + 6);
    std::sort(user.begin(), user.end());
    std::sort(bundled.begin(), bundled.end());

    EXPECT_EQ(user,
              (std::vector<std::string>{entry("alpha", "a b c", "skills/alpha/SKILL.md"),
                                        entry("empty", "", "skills/empty/SKILL.md"),
                                        entry("long", std::string(160, 'L'), "skills/long/SKILL.md"),
                                        entry("shared", "user copy of shared", "skills/shared/SKILL.md")}));
    EXPECT_EQ(bundled, (std::vector<std::string>{
                           entry("beta", "Beta skill    second", "bundled/skills/beta/SKILL.md"),
                           entry("shared", "bundled copy of shared", "bundled/skills/shared/SKILL.md")}));
    EXPECT_EQ(listed[6], entry("gamma", "Gamma from a plugin", "installed-plugins/p/skills/gamma/SKILL.md"));
}

TEST_F(SkillsTree, LoadsUserSkillsBeforeBundledOnesButNotPluginSkills) {
    EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), "shared"), "user copy of shared\n");
    EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), "beta"), "Beta skill\n  \nsecond\n");
    EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), "gamma"), std::nullopt);
    EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), "lower"), std::nullopt);
}

TEST_F(SkillsTree, NamesThatLeaveTheSkillFoldersAreRefused) {
    // These files exist where "../secret" and "." would lead from the skills folder, so a refusal
    // cannot be explained by a missing file.
    home.dir().write("zori/secret/SKILL.md", "outside");
    home.dir().write("zori/skills/SKILL.md", "root file");
    for (const char* name : {"../secret", "../../zori/secret", "p/skills/gamma", "..", ".", "", "a..b"})
        EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), name), std::nullopt) << name;
}

TEST_F(SkillsTree, OnlyTheFirstFortyAreListed) {
    // With the four user skills of the tree this makes 44, so the limit of 40 is used up before
    // the bundled root gets a turn.
    for (int i = 0; i < 40; ++i)
        home.dir().write("zori/skills/extra" + std::to_string(i) + "/SKILL.md", "x");
    std::vector<std::string> listed = entries(SkillDiscovery::listSkills(ZoriPaths::fromEnvironment()));
    ASSERT_EQ(listed.size(), 40u);
    for (const auto& line : listed)
        EXPECT_EQ(line.find("bundled"), std::string::npos) << line;
}

TEST_F(SkillsTree, InstalledPluginsAreFoldersAndExtensionlessFiles) {
    auto plugins = PluginLoader::installedPlugins(ZoriPaths::fromEnvironment());
    std::sort(plugins.begin(), plugins.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(plugins, (std::vector<PluginLoader::PluginInfo>{
                           {"p", (home.zoriHome() / "installed-plugins/p").string(), true},
                           {"q", (home.zoriHome() / "installed-plugins/q").string(), true}}));
}

// Empty lines are skipped and the summary stops after three lines with text, so "four" is left
// out.
TEST(SkillSummary, CarriageReturnsOfCrLfLinesAreNotPartOfIt) {
    TempHome home;
    auto file = home.dir().write("zori/skills/crlf/SKILL.md", "\r\none\r\n\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_EQ(SkillDiscovery::listSkills(ZoriPaths::fromEnvironment()),
              "- crlf: one two three…\n  Path: " + file.string());
}

TEST(SkillsMissing, NoFoldersGiveNothing) {
    TempHome home;
    EXPECT_EQ(SkillDiscovery::listSkills(ZoriPaths::fromEnvironment()), "");
    EXPECT_TRUE(PluginLoader::installedPlugins(ZoriPaths::fromEnvironment()).empty());
    EXPECT_EQ(SkillDiscovery::loadSkill(ZoriPaths::fromEnvironment(), "alpha"), std::nullopt);
}

} // namespace
