/*
 * Checks how workflow files become workflow definitions: the parser is fed strings in memory, and
 * the catalogue reads fixture folders copied into a temporary directory. The parser turns a file's
 * text into a list of steps and a summary, and the catalogue lists definitions made from such
 * files behind the built-in ones, user files before project files. The catalogue tests get a fresh
 * copy of the folders each time, so one test can add entries without affecting another. The last
 * test takes a definition to JSON and back.
 */
#include "Support/Files.hpp"
#include "Tools/Workflows/WorkflowCatalog.hpp"
#include "Tools/Workflows/WorkflowText.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Source = WorkflowDefinition::Source;

TEST(WorkflowText, StepsAndSummaryOfAFile) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> steps;
    };
    // Text without a usable item falls back to one step made from the name passed to the parser,
    // here "deploy", so even the empty file yields a step.
    const Case cases[] = {
        {"heading, paragraph and two kinds of item",
         "# Deploy\n\nShips it.\n- build\n* push\n",
         {"build", "push"}},
        {"hyphen without a space is no item", "-build\n-push\n", {"Run workflow deploy"}},
        {"empty file", "", {"Run workflow deploy"}},
        {"indented by spaces or a tab", "   - one\n\t* two\n", {"one", "two"}},
        {"spaces after the marker are kept but one", "-   three\n", {"  three"}},
        {"line feeds only", "- a\n\n\n- b", {"a", "b"}},
        {"carriage return and line feed", "Intro\r\n- tag\r\n- upload\r\n", {"tag", "upload"}},
        {"carriage returns alone", "Intro\r- tag\r- upload", {"tag", "upload"}},
        {"a lone marker is no step", "- \n*\n- real\n", {"real"}},
        {"invalid UTF-8 replaced, not dropped", "- caf\xe9\n- fine\n", {"caf\xEF\xBF\xBD", "fine"}},
    };
    for (const auto& c : cases) {
        WorkflowText parsed = parseWorkflowText(c.text, "deploy");
        EXPECT_EQ(parsed.steps, c.steps) << c.label;
    }
}

// The limit counts characters as a reader sees them, not bytes. The heading makes 8 (7 of text and
// one line ending) and 28 repeats of 4 make 112, which is 120 in all, so the last two of the 30
// repeats are cut. A repeat takes 6 bytes in UTF-8, so a cut by bytes would come much earlier.
TEST(WorkflowText, SummaryIsTheFirst120CharactersUnchanged) {
    const std::string heading = "# Title\r\n";
    std::string text = heading;
    for (int i = 0; i < 30; ++i)
        text += "\u00e9t\u00e9 ";
    WorkflowText parsed = parseWorkflowText(text, "x");
    // "\r\n" counts as one character; each "été " is four.
    std::string expected = heading;
    for (int i = 0; i < 28; ++i)
        expected += "\u00e9t\u00e9 ";
    EXPECT_EQ(parsed.summary, expected);
    EXPECT_EQ(parseWorkflowText("short\n- a", "x").summary, "short\n- a");
}

class WorkflowCatalogFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        // fs::copy makes the target folder but not its missing parents, so home is created before
        // the copy.
        fs::create_directories(paths.home());
        fs::copy(testkit::fixturePath("workflows/user"), paths.workflowsDirectory(),
                 fs::copy_options::recursive);
        fs::copy(testkit::fixturePath("workflows/project"), workspace, fs::copy_options::recursive);
    }

    std::string userFile(const std::string& name) const {
        return (paths.workflowsDirectory() / name).string();
    }
    std::string projectFile(const std::string& name) const {
        return (projectWorkflowsDirectory(workspace) / name).string();
    }

    testkit::TempDir temp;
    ZoriPaths paths{temp / "home", temp / "support"};
    fs::path workspace = temp / "workspace";
};

TEST_F(WorkflowCatalogFolders, BuiltInsThenUserThenProjectFiles) {
    // The comparison below depends on order, so this list also fixes the order of the files within
    // each folder, by name. The name of a definition is the file name without its extension.
    // plan.json is read as plain lines like the rest, so its JSON "steps" are ignored and only the
    // hyphen line counts.
    const std::vector<WorkflowDefinition> expected{
        builtInWorkflows()[0],
        builtInWorkflows()[1],
        builtInWorkflows()[2],
        {userFile("deploy.md"),
         "deploy",
         "# Deploy\n\nShips the app to staging.\n\n- build\n* push\n",
         {"build", "push"},
         Source::user},
        {userFile("plan.json"),
         "plan",
         "{\"steps\": [\"not parsed\"]}\n- check json\n",
         {"check json"},
         Source::user},
        {userFile("release.md"),
         "release",
         "Release on Windows\r\n- tag\r\n- upload\r\n",
         {"tag", "upload"},
         Source::user},
        {projectFile("indented.md"),
         "indented",
         "Indented\n   - spaces\n\t* tab\n-   three\n",
         {"spaces", "tab", "  three"},
         Source::project},
        {projectFile("latin1.md"),
         "latin1",
         "Bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n- caf\xEF\xBF\xBD step\n- fine\n",
         {"caf\xEF\xBF\xBD step", "fine"},
         Source::project},
        {projectFile("nohyphen.md"),
         "nohyphen",
         "-lint\n-test\n",
         {"Run workflow nohyphen"},
         Source::project},
        // Listed after the built-in of the same name, which a lookup by name finds first.
        {projectFile("review-changes.md"),
         "review-changes",
         "Project review\n- project step\n",
         {"project step"},
         Source::project},
    };
    EXPECT_EQ(workflowCatalog(paths, workspace), expected);
}

TEST_F(WorkflowCatalogFolders, EntriesThatAreNotRegularFilesArePassedOverAndTheRestKept) {
    const fs::path user = paths.workflowsDirectory();
    fs::create_directory(user / "folder.md");
    fs::create_symlink(user / "missing.md", user / "gone.md");
    // Opening a pipe would block the catalogue until someone wrote to it.
    ASSERT_EQ(::mkfifo((user / "pipe.md").c_str(), 0644), 0);
    // A link is judged by its target: this one leads to a regular file and is listed under its own
    // name, "linked", while gone.md leads nowhere and is left out.
    fs::create_symlink(user / "deploy.md", user / "linked.md");

    std::vector<std::string> names;
    for (const auto& definition : workflowCatalog(paths, std::nullopt))
        names.push_back(definition.name);
    EXPECT_EQ(names, (std::vector<std::string>{"review-changes", "deep-research", "ship-check", "deploy",
                                               "linked", "plan", "release"}));
}

TEST_F(WorkflowCatalogFolders, ReadAfreshOnEveryCall) {
    testkit::TempDir empty;
    // Neither folder is created, so this covers missing directories; an empty workspace path
    // likewise adds nothing to the built-ins.
    ZoriPaths nowhere{empty / "home", empty / "support"};
    EXPECT_EQ(workflowCatalog(nowhere, empty / "no-workspace"), builtInWorkflows());
    EXPECT_EQ(workflowCatalog(nowhere, fs::path()), builtInWorkflows());

    // The same paths are read before and after the write, so a list cached by the first call would
    // miss the new file and fail the count.
    const auto before = workflowCatalog(paths, std::nullopt).size();
    writeFileAtomically(paths.workflowsDirectory() / "new.md", "- step");
    EXPECT_EQ(workflowCatalog(paths, std::nullopt).size(), before + 1);
}

TEST(WorkflowDefinition, JsonFormRoundTrips) {
    const WorkflowDefinition definition{"/w/.zori/workflows/a.md", "a", "A", {"one", "two"}, Source::project};
    const Json json = toJson(definition);
    EXPECT_EQ(json.at("source"), "project");
    EXPECT_EQ(json.at("steps"), Json::array({"one", "two"}));
    EXPECT_EQ(WorkflowDefinition::fromJson(json), definition);
    // Source names are matched with their case: "project" decodes, while "Project" is refused
    // instead of falling back to a default.
    Json unknownSource = json;
    unknownSource["source"] = "Project";
    EXPECT_THROW(WorkflowDefinition::fromJson(unknownSource), DecodeError);
}

} // namespace
} // namespace kestrune
