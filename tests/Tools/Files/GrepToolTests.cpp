/*
 * Checks the grep tool with both of its engines, the ripgrep program and the in-process scan used
 * when no program is found. The parameterised tests run once for each engine over the same small
 * workspace, and branch where the two are meant to differ. The scripted tests put a shell script
 * in ripgrep's place to produce failures, timeouts and odd output on demand. They also record
 * which arguments and which working folder the program is given.
 */
#include "Tools/Files/GrepTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Support/Regex.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/Files/RipgrepSearch.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

enum class Engine { ripgrep, fallback };

// Uses EXPECT since a fatal assertion can't be used in a function that returns a value. With
// nothing found the list is empty, and the failed expectation keeps the test from passing on the
// scan alone.
std::vector<fs::path> systemRipgrep() {
    auto found = findRipgrep(defaultRipgrepLocations("/nonexistent-home"));
    EXPECT_TRUE(found) << "ripgrep is installed by scripts/setup";
    return found ? std::vector<fs::path>{*found} : std::vector<fs::path>{};
}

// Sorts because the order of files in the output may vary. The loop also takes the piece after the
// last line break, so "a\n" gives "a" and an empty line, and empty output gives one empty line.
std::vector<std::string> sortedLines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    std::ranges::sort(lines);
    return lines;
}

// GoogleTest builds a new fixture for each test and engine, so files that one test adds are not
// seen by another.
class GrepToolTest : public ::testing::TestWithParam<Engine> {
  protected:
    GrepToolTest() {
        dir.write("src/a.c", "int main;\nint other;\n// TODO later\n");
        dir.write("src/b.h", "int main(void);\n");
        // One capital and one small spelling, so that case-sensitive and case-insensitive searches
        // give one and two lines.
        dir.write("notes.txt", "Main idea\nmain\n");
        dir.write("crlf.txt", "one\r\ntwo\r\nthe main line\r\n");
        // \xE9 is an accented e in Latin-1 but no valid UTF-8 on its own.
        dir.write("latin1.txt", "caf\xE9 main\n");
        dir.write(".hidden/h.c", "int main;\n");
    }

    GrepTool tool(std::chrono::milliseconds timeout = GrepTool::defaultTimeout) const {
        // The engine is chosen by the list of candidate programs alone: an empty list leaves the
        // scan.
        return GrepTool(testkit::fileToolServices(dir.path()),
                        GetParam() == Engine::ripgrep ? systemRipgrep() : std::vector<fs::path>{}, timeout);
    }
    ToolResult grep(Json arguments) const { return testkit::runTool(tool(), arguments.dump(), dir.path()); }
    // A file as a search of the whole workspace (path ".") prints it.
    std::string file(const std::string& relative) const { return (dir.path() / relative).string(); }
    bool withRipgrep() const { return GetParam() == Engine::ripgrep; }

    testkit::TempDir dir;
};

TEST_P(GrepToolTest, FindsMatchingLinesWithPathAndLineNumber) {
    std::vector<std::string> expected{file("crlf.txt") + ":3:the main line",
                                      file("latin1.txt") + ":1:caf\uFFFD main", file("notes.txt") + ":2:main",
                                      file("src/a.c") + ":1:int main;",
                                      file("src/b.h") + ":1:int main(void);"};
    // Only the scan reads hidden folders. The entry goes to the front because a dot sorts before
    // the letters of the other names.
    if (!withRipgrep())
        expected.insert(expected.begin(), file(".hidden/h.c") + ":1:int main;");
    ToolResult result = grep({{"pattern", "main"}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(sortedLines(result.output), expected)
        << "CR LF ends one line; invalid UTF-8 is replaced, not skipped";

    EXPECT_EQ(grep({{"pattern", "nothing-like-this"}}), ToolResult::ok("No matches"));
    // The file ends its lines in CR LF, so $ has to match before the CR.
    EXPECT_EQ(grep({{"pattern", "main line$"}, {"path", "crlf.txt"}}).output,
              file("crlf.txt") + ":3:the main line");
    EXPECT_EQ(grep({{"pattern", "TODO"}, {"path", "src/a.c"}}).output, file("src/a.c") + ":3:// TODO later");
}

TEST_P(GrepToolTest, ReadsItsOptions) {
    auto count = [](const ToolResult& result) { return sortedLines(result.output).size(); };
    EXPECT_EQ(grep({{"pattern", "MAIN"}, {"path", "notes.txt"}, {"case_insensitive", true}})
                      .output.find("Main idea") != std::string::npos,
              true);
    EXPECT_EQ(count(grep({{"pattern", "MAIN"}, {"path", "notes.txt"}, {"-i", true}})), 2u);
    // When both spellings are given, case_insensitive wins over -i.
    EXPECT_EQ(grep({{"pattern", "MAIN"}, {"path", "notes.txt"}, {"-i", true}, {"case_insensitive", false}}),
              ToolResult::ok("No matches"));
    EXPECT_EQ(grep({{"pattern", "main"}, {"path", "src"}, {"glob", "*.h"}}).output,
              file("src/b.h") + ":1:int main(void);");
    // A leading ! excludes: without b.h the one matching line in a.c is left.
    EXPECT_EQ(count(grep({{"pattern", "main"}, {"path", "src"}, {"glob", "!*.h"}})), 1u);

    dir.write("many/x.txt", "hit\nhit\nhit\nhit\nhit\n");
    dir.write("many/y.txt", "hit\nhit\nhit\nhit\nhit\n");
    // ripgrep caps each file, the scan the whole search.
    EXPECT_EQ(count(grep({{"pattern", "hit"}, {"path", "many"}, {"max_results", 3}})),
              withRipgrep() ? 6u : 3u);
    // A number given as a string is accepted. With a cap of 2, ripgrep returns 2 lines from each
    // of the two files, 4 in all, and the scan stops at 2.
    EXPECT_EQ(count(grep({{"pattern", "hit"}, {"path", "many"}, {"max_results", "2"}})),
              withRipgrep() ? 4u : 2u);
    EXPECT_EQ(count(grep({{"pattern", "hit"}, {"path", "many/x.txt"}, {"max_results", 0}})), 1u)
        << "a cap below one still shows a match";

    try {
        // A missing pattern is thrown as a ToolError, unlike search failures such as a missing
        // path, which come back as a failed result.
        grep({{"path", "src"}});
        FAIL();
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "Invalid arguments: pattern required");
    }
}

TEST_P(GrepToolTest, ErrorsAreNeverNoMatches) {
    ToolResult missing = grep({{"pattern", "main"}, {"path", "missing"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_NE(missing.output.find("No such file or directory"), std::string::npos) << missing.output;

    // The engines report a bad pattern differently: ripgrep's own message is wrapped in a failed
    // result, while the scan lets the RegexError out of run.
    if (withRipgrep()) {
        ToolResult bad = grep({{"pattern", "a["}});
        EXPECT_TRUE(bad.isError);
        EXPECT_TRUE(bad.output.starts_with("grep failed: ")) << bad.output;
        EXPECT_NE(bad.output.find("unclosed character class"), std::string::npos) << bad.output;
    } else {
        EXPECT_THROW(grep({{"pattern", "a["}}), RegexError);
    }

    // No path is given, so the workspace folder itself is what gets refused, and the thrown access
    // error has to arrive as a failed result.
    GrepTool refusing({dir.path(), std::make_shared<testkit::RefusingAccess>()}, {});
    EXPECT_EQ(testkit::runTool(refusing, R"({"pattern":"x"})", dir.path()),
              ToolResult::fail("No access to " + dir.path().string()));
}

TEST_P(GrepToolTest, CutsLongOutputAtOneHundredThousandCharacters) {
    std::string line(1000, 'x');
    std::string text;
    // 150 lines of 1001 characters, before their path prefixes, are well over the limit of 100000.
    for (int i = 0; i < 150; ++i)
        text += line + "\n";
    dir.write("wide.txt", text);
    std::string output = grep({{"pattern", "x"}, {"path", "wide.txt"}}).output;
    EXPECT_EQ(output.size(), 100000u);
    EXPECT_TRUE(output.starts_with(file("wide.txt") + ":1:xxx"));
}

INSTANTIATE_TEST_SUITE_P(Engines, GrepToolTest, ::testing::Values(Engine::ripgrep, Engine::fallback),
                         [](const auto& info) {
                             return info.param == Engine::ripgrep ? "Ripgrep" : "Fallback";
                         });

// A stand-in for ripgrep: a shell script with scripted behaviour.
class ScriptedRipgrepTest : public ::testing::Test {
  protected:
    std::string file(const std::string& relative) const { return (dir.path() / relative).string(); }
    // Each call overwrites the same bin/rg, so a tool made earlier would run the newest script.
    // Make and run them one at a time.
    GrepTool toolRunning(const std::string& script,
                         std::chrono::milliseconds timeout = GrepTool::defaultTimeout) {
        fs::path program = dir / "bin/rg";
        writeFileAtomically(program, "#!/bin/sh\n" + script + "\n", fs::perms(0755));
        // The script comes last on purpose: the search has to pass over a missing file, and over
        // plain where a test creates it, before it gets there.
        return GrepTool(testkit::fileToolServices(dir.path()), {dir / "absent/rg", dir / "plain", program},
                        timeout);
    }

    testkit::TempDir dir;
};

TEST_F(ScriptedRipgrepTest, FailuresAndTimeoutsAreErrors) {
    // Exit code 2 with nothing on standard output is a plain failure, and the error text becomes
    // the message.
    EXPECT_EQ(testkit::runTool(toolRunning("echo 'boom: permission denied' >&2; exit 2"),
                               R"({"pattern":"x"})", dir.path()),
              ToolResult::fail("grep failed: boom: permission denied"));

    // The same exit code after a match is a success: the match is kept and the error is added as a
    // note.
    ToolResult partial = testkit::runTool(toolRunning("echo 'a:1:x'; echo 'b: denied' >&2; exit 2"),
                                          R"({"pattern":"x"})", dir.path());
    EXPECT_EQ(partial, ToolResult::ok("a:1:x\n\n[ripgrep reported errors: b: denied]"));

    // The shell kills itself, so there is no exit code or error text and the signal has to be
    // reported.
    EXPECT_EQ(testkit::runTool(toolRunning("kill -9 $$"), R"({"pattern":"x"})", dir.path()),
              ToolResult::fail("grep failed: ripgrep ended by signal 9"));

    // The limit is long enough for the match to be read first however slow the machine, and short
    // enough to be reached within the test.
    ToolResult late = testkit::runTool(toolRunning("echo 'a:1:x'; exec sleep 30", std::chrono::seconds(4)),
                                       R"({"pattern":"x"})", dir.path());
    // The timeout is an error but still carries the match already read. exec puts sleep in the
    // shell's own process, so ending that process leaves no child holding the output open.
    EXPECT_EQ(late, ToolResult::fail("grep timed out after 4 s; matches so far:\na:1:x"));
}

TEST_F(ScriptedRipgrepTest, RunsTheFirstExecutableCandidateInTheWorkspaceAndDecodesLossily) {
    dir.write("plain", "not executable");
    // args.txt is a relative name, so finding it in dir afterwards proves that the program ran in
    // the workspace. The raw string leaves the escapes to the shell's printf, where octal 351 is
    // the byte 0xE9.
    GrepTool tool = toolRunning(R"(for a in "$@"; do echo "$a"; done > args.txt; printf 'f:1:caf\351\r\n')");
    ToolResult result = testkit::runTool(
        tool, R"({"pattern":"-x","path":"sub","glob":"*.c","-i":true,"max_results":7})", dir.path());
    EXPECT_EQ(result, ToolResult::ok("f:1:caf\uFFFD"));
    // The -- ends the options, so the pattern -x is searched for and not taken as a flag.
    std::vector<std::string> expected{"--no-config",
                                      "--with-filename",
                                      "--crlf",
                                      "--line-number",
                                      "--no-heading",
                                      "--color",
                                      "never",
                                      "-m",
                                      "7",
                                      "-i",
                                      "--glob",
                                      "*.c",
                                      "--",
                                      "-x",
                                      file("sub")};
    // The list is checked as built, and then as the process received it, one argument to a line.
    EXPECT_EQ(ripgrepArguments({"-x", dir / "sub", dir.path(), 7, true, "*.c"}), expected);
    EXPECT_EQ(dir.read("args.txt"), joined(expected, "\n") + "\n");
}

TEST_F(ScriptedRipgrepTest, AStoppedTurnStopsRipgrep) {
    GrepTool tool = toolRunning("exec sleep 30");
    std::stop_source stop;
    // The lambda holds tool and stop by reference. The future is declared after them and so is
    // destroyed first, which waits for the thread while both still exist.
    auto running = std::async(std::launch::async, [&] {
        return tool.run(R"({"pattern":"x"})", testkit::toolContext(dir.path()), stop.get_token());
    });
    // Nothing waits for the program to start, so the stop may arrive before or during the run;
    // both must give the same answer.
    stop.request_stop();
    EXPECT_EQ(running.get(), ToolResult::fail("grep was cancelled"));
}

} // namespace
} // namespace kestrune
