#include "Tools/Files/SearchReplaceTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::PostedPayloads;

class SearchReplaceToolTest : public ::testing::Test {
  protected:
    ToolResult edit(Json arguments, bool planMode = false) {
        ToolResult result =
            tool.run(arguments.dump(), testkit::toolContext(workspace, "session-1", planMode), {});
        main->runPending();
        return result;
    }
    std::string path(const std::string& relative) const { return (workspace / relative).string(); }
    std::string content(const std::string& relative) const {
        return readFileIfExists(workspace / relative).value_or("<missing>");
    }
    void write(const std::string& relative, const std::string& text) const {
        writeFileAtomically(workspace / relative, text);
    }

    testkit::TempDir dir;
    fs::path workspace = dir / "work";
    ZoriPaths paths{dir / "zori", dir / "support"};
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<RewindSnapshotStore> rewind = std::make_shared<RewindSnapshotStore>(systemClock(), paths);
    SearchReplaceTool tool{testkit::fileToolServices(dir.path()), paths, rewind, bus};
    PostedPayloads<PlanReadyNotice> planReady{*bus, ToolNotifications::planReady};
};

TEST_F(SearchReplaceToolTest, OutcomeTable) {
    struct Case {
        std::string start; // "<none>": the file does not exist
        Json arguments;
        ToolResult result;
        std::string end;
    };
    const std::string f = path("f.txt");
    const Case cases[] = {
        {"one two three",
         {{"old_string", "two"}, {"new_string", "2"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "one 2 three"},
        {"x-x-x",
         {{"old_string", "x"}, {"new_string", "y"}, {"replace_all", true}},
         ToolResult::ok("Updated " + f + " (3 replacements)"),
         "y-y-y"},
        {"aaa",
         {{"old_string", "aa"}, {"new_string", "b"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "ba"},
        {"aaaa",
         {{"old_string", "aa"}, {"new_string", "b"}, {"replace_all", true}},
         ToolResult::ok("Updated " + f + " (2 replacements)"),
         "bb"},
        {"same",
         {{"old_string", "same"}, {"new_string", "same"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "same"},
        {"cut this out",
         {{"old_string", " this"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "cut out"},
        // On a CR LF file line ends match either way; the new text takes the file's line ends.
        {"a\r\nb",
         {{"old_string", "a\nb"}, {"new_string", "c"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "c"},
        {"one\r\ntwo\r\nthree\r\n",
         {{"old_string", "one\ntwo\n"}, {"new_string", "uno\ndos\r\ntres\n"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "uno\r\ndos\r\ntres\r\nthree\r\n"},
        {"one\r\ntwo\r\n",
         {{"old_string", "\ntwo"}, {"new_string", "+2"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "one+2\r\n"},
        {"one\r\ntwo\r\n",
         {{"old_string", "one\r"}, {"new_string", "x"}},
         ToolResult::fail("old_string not found in " + f),
         "one\r\ntwo\r\n"},
        {"x\r\ny\r\nx\r\ny",
         {{"old_string", "x\ny"}, {"new_string", "z"}},
         ToolResult::fail("old_string found multiple times; set replace_all or add context"),
         "x\r\ny\r\nx\r\ny"},
        {"x\r\ny\nx\r\ny\r\n",
         {{"old_string", "x\r\ny"}, {"new_string", "a\nb"}, {"replace_all", true}},
         ToolResult::ok("Updated " + f + " (2 replacements)"),
         "a\r\nb\na\r\nb\r\n"},
        // Mixed line ends: the new text takes those of the text it replaces, whatever most lines end with.
        {"a\nb\nc\r\nd",
         {{"old_string", "c\nd"}, {"new_string", "e\r\nf"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "a\nb\ne\r\nf"},
        {"one\r\ntwo\nthree\r\n",
         {{"old_string", "two\n"}, {"new_string", "TWO\n"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "one\r\nTWO\nthree\r\n"},
        {"x\r\nx\n",
         {{"old_string", "x\n"}, {"new_string", "y\n"}, {"replace_all", true}},
         ToolResult::ok("Updated " + f + " (2 replacements)"),
         "y\r\ny\n"},
        // Text that replaces no line end takes its line's, else (a last line without one) the file's.
        {"one\r\ntwo\nthree\r\n",
         {{"old_string", "two"}, {"new_string", "2\n2"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "one\r\n2\n2\nthree\r\n"},
        {"one\r\ntwo\r\nend",
         {{"old_string", "end"}, {"new_string", "e\nf"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "one\r\ntwo\r\ne\r\nf"},
        // Without a CR LF pair the file is matched byte for byte.
        {"a\nb",
         {{"old_string", "a\r\nb"}, {"new_string", "c"}},
         ToolResult::fail("old_string not found in " + f),
         "a\nb"},
        {"a\nb",
         {{"old_string", "a\nb"}, {"new_string", "c\r\nd"}},
         ToolResult::ok("Updated " + f + " (1 replacement)"),
         "c\r\nd"},
        {"Case",
         {{"old_string", "case"}, {"new_string", "x"}},
         ToolResult::fail("old_string not found in " + f),
         "Case"},
        {"twice twice",
         {{"old_string", "twice"}, {"new_string", "once"}},
         ToolResult::fail("old_string found multiple times; set replace_all or add context"),
         "twice twice"},
        {"<none>",
         {{"old_string", ""}, {"new_string", "h\u00E9llo"}},
         ToolResult::ok("Wrote " + f + " (6 bytes)"),
         "h\u00E9llo"},
        {"<none>",
         {{"new_string", "no old_string key"}},
         ToolResult::ok("Wrote " + f + " (17 bytes)"),
         "no old_string key"},
        {"precious",
         {{"old_string", ""}, {"new_string", "gone"}},
         ToolResult::fail("old_string is empty but " + f +
                          " already exists; give the text to replace as old_string (an empty old_string only "
                          "creates new files)"),
         "precious"},
        {"",
         {{"new_string", "x"}},
         ToolResult::fail("old_string is empty but " + f +
                          " already exists; give the text to replace as old_string (an empty old_string only "
                          "creates new files)"),
         ""},
    };
    for (const auto& c : cases) {
        fs::remove(workspace / "f.txt");
        if (c.start != "<none>")
            write("f.txt", c.start);
        Json arguments = c.arguments;
        arguments["file_path"] = "f.txt";
        EXPECT_EQ(edit(arguments), c.result) << arguments.dump();
        EXPECT_EQ(content("f.txt"), c.end) << arguments.dump();
    }
    EXPECT_TRUE(planReady.all().empty()) << "f.txt is no plan file";
}

TEST_F(SearchReplaceToolTest, ThrowsForBadArgumentsAndUnreadableFiles) {
    auto message = [&](Json arguments, bool planMode = false) -> std::string {
        try {
            edit(std::move(arguments), planMode);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "<no error>";
    };
    EXPECT_EQ(message({{"old_string", "a"}}), "Invalid arguments: file_path required");
    EXPECT_EQ(message({{"file_path", "missing.txt"}, {"old_string", "a"}}),
              "File not found: " + path("missing.txt"));
    EXPECT_FALSE(fs::exists(workspace / "missing.txt"));

    write("latin1.txt", "caf\xE9");
    EXPECT_EQ(message({{"file_path", "latin1.txt"}, {"old_string", "caf"}}),
              "Cannot edit " + path("latin1.txt") + ": it is not UTF-8 text");
    EXPECT_EQ(content("latin1.txt"), "caf\xE9");

    testkit::makeFifo(workspace / "pipe");
    EXPECT_EQ(message({{"file_path", "pipe"}, {"old_string", "a"}}),
              "Cannot edit " + path("pipe") + ": it is a named pipe");
    EXPECT_EQ(edit({{"file_path", "pipe"}, {"new_string", "x"}}).isError, true) << "never written over";
    fs::create_directories(workspace / "folder");
    EXPECT_EQ(message({{"file_path", "folder"}, {"old_string", "a"}}),
              "Cannot edit " + path("folder") + ": it is a folder");

    EXPECT_EQ(message({{"file_path", "src/main.c"}, {"new_string", "x"}}, true),
              "Plan mode: Edits blocked in plan mode (except plan.md)");
    EXPECT_FALSE(fs::exists(workspace / "src"));

    SearchReplaceTool refusing({dir.path(), std::make_shared<testkit::RefusingAccess>()}, paths, rewind, bus);
    EXPECT_THROW(refusing.run(R"({"file_path":"a","new_string":"x"})", testkit::toolContext(workspace), {}),
                 WorkspaceAccessError);
}

TEST_F(SearchReplaceToolTest, CreatesFoldersKeepsModesAndWritesThroughLinks) {
    EXPECT_EQ(edit({{"file_path", "deep/er/new.txt"}, {"new_string", "n"}}),
              ToolResult::ok("Wrote " + path("deep/er/new.txt") + " (1 bytes)"));
    EXPECT_EQ(content("deep/er/new.txt"), "n");

    write("run.sh", "echo old");
    fs::permissions(workspace / "run.sh", fs::perms(0750));
    edit({{"file_path", "run.sh"}, {"old_string", "old"}, {"new_string", "new"}});
    EXPECT_EQ(content("run.sh"), "echo new");
    EXPECT_EQ(fs::status(workspace / "run.sh").permissions(), fs::perms(0750));

    write("real/target.txt", "linked text");
    fs::create_symlink("real/target.txt", workspace / "link.txt");
    EXPECT_EQ(edit({{"file_path", "link.txt"}, {"old_string", "linked"}, {"new_string", "edited"}}),
              ToolResult::ok("Updated " + path("link.txt") + " (1 replacement)"));
    EXPECT_TRUE(fs::is_symlink(workspace / "link.txt")) << "the link stays a link";
    EXPECT_EQ(content("real/target.txt"), "edited text");
    fs::create_symlink("real/created.txt", workspace / "dangling.txt");
    edit({{"file_path", "dangling.txt"}, {"new_string", "made"}});
    EXPECT_TRUE(fs::is_symlink(workspace / "dangling.txt"));
    EXPECT_EQ(content("real/created.txt"), "made");

    write("locked.txt", "keep me");
    fs::permissions(workspace / "locked.txt", fs::perms(0444));
    EXPECT_EQ(edit({{"file_path", "locked.txt"}, {"old_string", "keep"}, {"new_string", "lose"}}),
              ToolResult::fail("Cannot edit " + path("locked.txt") + ": the file is read-only"));
    EXPECT_EQ(content("locked.txt"), "keep me");
}

TEST_F(SearchReplaceToolTest, PlanModeWritesOnlyTheSessionsPlanFileAndAnnouncesIt) {
    auto planModeRefusal = [&](Json arguments) -> std::string {
        try {
            return edit(std::move(arguments), true).output;
        } catch (const ToolError& error) {
            return error.what();
        }
    };
    fs::path sessionPlan = sessionPlanFile(paths, workspace, "session-1");
    writeFileAtomically(sessionPlan, "# Plan\n\n");
    EXPECT_EQ(edit({{"file_path", sessionPlan.string()}, {"new_string", "# Plan\n- step"}}, true),
              ToolResult::ok("Wrote " + sessionPlan.string() + " (13 bytes)"))
        << "the session's own plan file may be written over whole";
    EXPECT_EQ(planReady.all().back(), (PlanReadyNotice{"session-1", "# Plan\n- step", true}));
    EXPECT_FALSE(
        edit({{"file_path", sessionPlan.string()}, {"old_string", "step"}, {"new_string", "first"}}, true)
            .isError);
    EXPECT_EQ(readFileIfExists(sessionPlan), "# Plan\n- first");
    EXPECT_EQ(planReady.size(), 2u);

    for (const char* named : {"notes/plan.md", "notes/myplan.md", "src/plan.md.cpp"}) {
        EXPECT_EQ(planModeRefusal({{"file_path", named}, {"new_string", "x"}}),
                  "Plan mode: Edits blocked in plan mode (except plan.md)")
            << named;
        EXPECT_FALSE(fs::exists(workspace / named)) << named;
    }

    // A link where the plan file should be is neither followed nor read.
    write("src/main.c", "int main;");
    fs::remove(sessionPlan);
    fs::create_symlink(workspace / "src/main.c", sessionPlan);
    const std::string linkRefusal =
        "Cannot edit " + sessionPlan.string() +
        ": it is a link; in plan mode only the session's plan file itself is written";
    EXPECT_EQ(edit({{"file_path", sessionPlan.string()}, {"old_string", "int"}, {"new_string", "x"}}, true),
              ToolResult::fail(linkRefusal));
    EXPECT_EQ(edit({{"file_path", sessionPlan.string()}, {"new_string", "x"}}, true),
              ToolResult::fail(linkRefusal));
    EXPECT_EQ(content("src/main.c"), "int main;");
    fs::remove(sessionPlan);
    fs::create_symlink(dir / "outside/marker", sessionPlan);
    EXPECT_EQ(edit({{"file_path", sessionPlan.string()}, {"new_string", "x"}}, true),
              ToolResult::fail(linkRefusal));
    EXPECT_FALSE(fs::exists(dir / "outside"));
    EXPECT_EQ(planReady.size(), 2u);

    edit({{"file_path", "notes/plan.md"}, {"new_string", "- later"}});
    EXPECT_EQ(planReady.all().back(), (PlanReadyNotice{"session-1", "- later", true}))
        << "outside plan mode a file named like a plan still announces it";
}

TEST_F(SearchReplaceToolTest, SnapshotsTheFileBeforeTheFirstWriteOfAPrompt) {
    write("a.txt", "original");
    rewind->beginPrompt("session-1", workspace.string(), 1, "change a");
    edit({{"file_path", "a.txt"}, {"old_string", "original"}, {"new_string", "first"}});
    edit({{"file_path", "a.txt"}, {"old_string", "first"}, {"new_string", "second"}});
    edit({{"file_path", "b.txt"}, {"new_string", "created"}});
    EXPECT_EQ(content("a.txt"), "second");

    rewind->restoreFiles("session-1", workspace.string(), 1);
    EXPECT_EQ(content("a.txt"), "original");
    EXPECT_FALSE(fs::exists(workspace / "b.txt")) << "a file the prompt created is removed";
}

} // namespace
} // namespace kestrune
