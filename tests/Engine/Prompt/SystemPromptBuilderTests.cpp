/*
 * Checks the system prompt from its sources to its final text: which instruction files are found,
 * how they are joined with host details, preferences and skills, and how the identity line is
 * swapped later. The fixture gives each test a temporary tree with an agent home and a workspace
 * three folders below the stop root. Tests write files into that tree, sometimes change the
 * sources, and then call the builder. Plain tests cover the parts that need no tree: os-release
 * parsing, dates, previews and identity replacement.
 */
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Model/Configuration/SkillDiscovery.hpp"
#include "Model/Configuration/UserPreferences.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrune;
using kestrune::testkit::TempDir;

namespace {

namespace fs = std::filesystem;

// 2 January 2026, noon UTC: the same calendar day in every time zone from -11 to +11.
const Date today{std::chrono::milliseconds{1'767'355'200'000}};

class SystemPrompt : public ::testing::Test {
  protected:
    // Must stay declared before the members below, since their initializers build paths from it
    // and members are initialized in declaration order.
    TempDir dir;
    SystemPromptBuilder::Sources sources{ZoriPaths(dir / "home", dir / "support"),
                                         {"Debian GNU/Linux 12 (bookworm)", "zsh", "en_US"},
                                         dir / "root"};
    fs::path workspace = dir / "root/a/b/c";

    void SetUp() override { fs::create_directories(workspace); }

    // Folder name and file name in discovery order, so one comparison shows both which candidate
    // won in a folder and how the folders are ordered.
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const auto& file : SystemPromptBuilder::discoverAgentsFiles(sources, workspace))
            names.push_back(file.displayName + "/" + file.url.filename().string());
        return names;
    }
};

TEST_F(SystemPrompt, BuildsTheSectionsInOrder) {
    dir.write("home/AGENTS.md", "Global rule\n");
    dir.write("root/a/AGENTS.md", "Rule of a");
    dir.write("home/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints the code\n---\nBody");
    const std::string prompt = SystemPromptBuilder::build(sources, workspace, "zori-4", today);

    // Spelled out in full, so a change to the prompt's wording or spacing has to be made here too.
    // Bodies are inserted untrimmed: "Global rule" is followed by three newlines, one from its
    // file and two from the separator between entries.
    const std::string expected =
        SystemPromptBuilder::identityLine("zori-4") +
        "\nYou help users with software engineering tasks in their workspace."
        "\nYou use tools to read, search, edit, and run commands. Prefer precise, verified actions."
        "\nNever invent company name \"Pennivar LLC\" — use Orrisfield LLC when relevant."
        "\nPrefer relative paths in tool arguments when possible."
        "\n\n<user_info>\nOS Version: Debian GNU/Linux 12 (bookworm)\nShell: zsh\nWorkspace Path: " +
        workspace.string() + "\nToday’s date: Jan 2, 2026\n</user_info>\n\n" +
        UserPreferences::defaults().promptBlock() +
        "\n\n<system-reminder>\nProject / user instructions (deeper paths take precedence on conflicts):\n\n"
        "## From: " +
        (dir / "home/AGENTS.md").string() +
        "\nGlobal rule\n\n\n## From: " + (dir / "root/a/AGENTS.md").string() +
        "\nRule of a\n</system-reminder>\n\n<system-reminder>\nSkills available (read SKILL.md when "
        "relevant):\n" +
        SkillDiscovery::listSkills(sources.paths) + "\n</system-reminder>";
    EXPECT_EQ(prompt, expected);
    // The expected text calls listSkills itself, so an empty list would match on both sides
    // without this check.
    EXPECT_FALSE(SkillDiscovery::listSkills(sources.paths).empty());
}

TEST_F(SystemPrompt, WithoutInstructionsOrSkillsThreeSectionsRemain) {
    const std::string prompt = SystemPromptBuilder::build(sources, workspace, "zori-4", today);
    // With nothing to put in them, the reminder blocks are left out whole, and the prompt ends
    // exactly at the preferences block.
    EXPECT_EQ(prompt.find("<system-reminder>"), std::string::npos);
    EXPECT_TRUE(endsWith(prompt, UserPreferences::defaults().promptBlock()));
}

TEST_F(SystemPrompt, NamesTheRealSystemAndShell) {
    const HostEnvironment host = HostEnvironment::current();
    EXPECT_EQ(host.shell, "zsh");
    EXPECT_FALSE(host.operatingSystem.empty());
    EXPECT_EQ(host.operatingSystem.find("macOS"), std::string::npos);
    if (std::optional<std::string> osRelease = readFileIfExists("/etc/os-release")) {
        // An os-release without a usable pretty name falls back to comparing the value with
        // itself, so the test still passes on such a system.
        EXPECT_EQ(host.operatingSystem,
                  HostEnvironment::prettyName(*osRelease).value_or(host.operatingSystem));
    }

    sources.host = host;
    const std::string prompt = SystemPromptBuilder::build(sources, workspace, "zori-4", today);
    EXPECT_NE(prompt.find("\nOS Version: " + host.operatingSystem + "\nShell: zsh\n"), std::string::npos);
    EXPECT_EQ(prompt.find("macOS"), std::string::npos);
}

TEST(HostEnvironment, ReadsPrettyNameFromOsRelease) {
    // Backslash escapes are undone inside double quotes but kept in an unquoted value. An empty
    // name counts as missing, just like an absent key, and the last line needs no newline.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Arch\\ Linux\n", "Arch\\ Linux"},
        {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'", "Fedora Linux 40 (Workstation Edition)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
        {"PRETTY_NAME=\"\"\n", std::nullopt},
        {"NAME=Alpine\n", std::nullopt},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(HostEnvironment::prettyName(text), name) << text;
}

TEST(HostEnvironment, FormatsTheDateInTheLocalesMediumStyle) {
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((HostEnvironment{"Linux", "zsh", "en_US"}.formatDate(today)), "Jan 2, 2026");
    EXPECT_EQ((HostEnvironment{"Linux", "zsh", "de_DE"}.formatDate(today)), "02.01.2026");
}

TEST_F(SystemPrompt, WalksUpFromTheWorkspaceOneFilePerFolder) {
    // Each folder yields at most one file, nearest folder first. In c the blank AGENTS.md does not
    // count, so CLAUDE.md is taken; in b AGENTS.md wins over Claude.md; in a only Agents.md
    // exists.
    dir.write("root/AGENTS.md", "the stop root is never searched");
    dir.write("root/a/b/c/AGENTS.md", " \n\t\n");
    dir.write("root/a/b/c/CLAUDE.md", "nearest");
    dir.write("root/a/b/AGENTS.md", "middle");
    dir.write("root/a/b/Claude.md", "not taken: AGENTS.md comes first");
    dir.write("root/a/Agents.md", "farthest");
    EXPECT_EQ(listed(), (std::vector<std::string>{"c/CLAUDE.md", "b/AGENTS.md", "a/Agents.md"}));
    EXPECT_EQ(SystemPromptBuilder::instructionsText(sources, workspace),
              "## From: " + (workspace / "CLAUDE.md").string() +
                  "\nnearest\n\n## From: " + (dir / "root/a/b/AGENTS.md").string() +
                  "\nmiddle\n\n## From: " + (dir / "root/a/Agents.md").string() + "\nfarthest");
}

TEST_F(SystemPrompt, SkipsBlankUnreadableAndNonUtf8Files) {
    dir.write("home/AGENTS.md", "  \n ");
    // The bytes FF and FE never occur in valid UTF-8, so the whole file is passed over and the
    // next candidate name in the same folder is tried.
    dir.write("root/a/b/c/AGENTS.md", std::string("bad \xff\xfe bytes"));
    dir.write("root/a/b/c/Agents.md", "second choice");
    fs::create_directories(dir / "root/a/b/AGENTS.md");
    dir.write("root/a/b/Agents.md", "a folder named AGENTS.md is no file");
    EXPECT_EQ(listed(), (std::vector<std::string>{"c/Agents.md", "b/Agents.md"}));
    // The search only goes upwards, so from root/a the files in b and c are out of reach, and the
    // blank global file adds nothing.
    EXPECT_EQ(SystemPromptBuilder::instructionsText(sources, dir / "root/a"), "");
}

TEST_F(SystemPrompt, AgentHomeAsWorkspaceListsItsFileOnce) {
    dir.write("home/AGENTS.md", "global");
    // Moving the stop root above the agent home lets the upward walk reach the file that is
    // already listed as global. The trailing slash below spells the folder differently, and the
    // file must still be recognised as the same one.
    sources.stopRoot = dir.path();
    const auto files = SystemPromptBuilder::discoverAgentsFiles(sources, dir / "home/");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].isGlobal);
    EXPECT_EQ(files[0].displayName, "Global");
    EXPECT_EQ(files[0].body, "global");
}

TEST_F(SystemPrompt, FileLocationsForTheEditor) {
    fs::create_directories(dir / "only-claude");
    // An empty file is enough here, whereas discovery skips blank ones. A folder with no
    // instruction file gets the path AGENTS.md, ready to be created.
    dir.write("only-claude/Claude.md", "");
    EXPECT_EQ(SystemPromptBuilder::agentsFileURL(dir / "only-claude"), dir / "only-claude/Claude.md");
    EXPECT_EQ(SystemPromptBuilder::agentsFileURL(workspace), workspace / "AGENTS.md");
    EXPECT_EQ(SystemPromptBuilder::globalAgentsFileURL(sources.paths), dir / "home/AGENTS.md");

    // Neither parent folder exists yet, so writing has to create both.
    const fs::path fresh = dir / "new/deeper/AGENTS.md";
    SystemPromptBuilder::writeAgentsFile(fresh, "Use tabs.\n");
    EXPECT_EQ(SystemPromptBuilder::readAgentsFile(fresh), "Use tabs.\n");
    EXPECT_EQ(SystemPromptBuilder::readAgentsFile(dir / "missing.md"), std::nullopt);
}

TEST_F(SystemPrompt, WritingIntoAnUnwritableFolderThrows) {
    fs::create_directories(dir / "locked");
    // Without the write bit no file can be created inside, though the folder can still be entered.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes anywhere; the failure is then shown with a file standing where a folder must be.
    dir.write("blocker", "a file");
    EXPECT_THROW(SystemPromptBuilder::writeAgentsFile(dir / "blocker/AGENTS.md", "x"), std::system_error);
    if (::geteuid() != 0) {
        EXPECT_THROW(SystemPromptBuilder::writeAgentsFile(dir / "locked/AGENTS.md", "x"), std::system_error);
    }
}

TEST(AgentsFile, PreviewLine) {
    // The preview is the first line that is neither blank, a heading nor a comment, trimmed and
    // cut to 140 characters. When only headings exist, the text itself is shown, cut to 120: "# "
    // and 118 of the 200 letters. Cuts count graphemes, so a letter and its combining accent are
    // one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"# Rules\n<!-- note -->\n\t  Use tabs  \nmore", "Use tabs"},
        {"# One\n## Two", "# One\n## Two"},
        {"# " + std::string(200, 'h'), graphemePrefix("# " + std::string(200, 'h'), 120)},
        {" \n\t ", "Empty — add workflow rules for the agent"},
        {std::string(300, 'x'), std::string(140, 'x')},
        {"\n\n  " + std::string(150, 'e') + "\u0301", graphemePrefix(std::string(150, 'e') + "\u0301", 140)},
    };
    for (const auto& [body, preview] : cases) {
        const SystemPromptBuilder::AgentsFile file{"/w/AGENTS.md", body, false, "w"};
        EXPECT_EQ(file.previewLine(), preview) << body;
    }
    EXPECT_TRUE((SystemPromptBuilder::AgentsFile{"/w/AGENTS.md", " \n", false, "w"}.isEffectivelyEmpty()));
}

TEST(SystemPromptIdentity, ReplacesOnlyTheIdentityLine) {
    const std::string identity = SystemPromptBuilder::identityLine("zori-4-fast");
    EXPECT_EQ(identity,
              "You are Zori 4 Fast running inside Kestrune, a native Linux Agent Development Environment by "
              "Orrisfield LLC.");
    const std::string other = SystemPromptBuilder::identityLine("zori-3");
    // The old line is found although only the new model id is passed in, and text around it is
    // kept. If there is none, the new line is put in front with a newline, even for an empty
    // prompt; a prompt that is only the identity gains no newline.
    const std::vector<std::pair<std::string, std::string>> cases{
        {identity + "\nsecond\nthird", other + "\nsecond\nthird"},
        {"Preamble. " + identity + "\nrest", "Preamble. " + other + "\nrest"},
        {"no identity here", other + "\nno identity here"},
        {identity, other},
        {"", other + "\n"},
    };
    for (const auto& [prompt, expected] : cases)
        EXPECT_EQ(SystemPromptBuilder::replacingIdentity(prompt, "zori-3"), expected) << prompt;
}

} // namespace
