// One workspace holding what trips file tools up, through read_file, list_dir and grep with ripgrep and
// with the in-process scan: CR LF lines, a binary file, hidden files, nesting, links that loop, a named
// pipe and a 50 MB file. Nothing may block on the pipe or follow the loops.
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/ListDirTool.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/Files/RipgrepSearch.hpp"

#include "Tools/Files/FileToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::runTool;

constexpr int bigFileLines = 800000; // 64 bytes each: 51.2 MB

// The tree is static and built once for the whole suite, because writing the big file for each
// test would be slow. The tests share it and must therefore only read from it.
class FixtureTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree = new testkit::TempDir;
        tree->write("crlf.txt", "alpha\r\nneedle two\r\ngamma needle\r\n");
        // The length is given because the data holds zero bytes: without it the string would end
        // after the first 8 bytes and lose the needle.
        tree->write("binary.bin", std::string("\x89PNG\r\n\x1a\n\0\0needle\xff\xfe", 18));
        tree->write(".hidden/secret.txt", "needle hidden");
        tree->write(".env", "needle=1\n");
        tree->write("nested/a/b/deep.txt", "x\nneedle deep\n");
        // A link to itself, which cannot be resolved to anything.
        fs::create_symlink("loop", tree->path() / "loop");
        // Points at nested itself, so nested/again/again is still nested and a walk that followed
        // it would not end by itself.
        fs::create_symlink(".", tree->path() / "nested/again");
        testkit::makeFifo(tree->path() / "pipe");
        std::ofstream big(tree->path() / "big.log", std::ios::binary);
        std::string line(63, '.');
        line += '\n';
        for (int i = 1; i < bigFileLines; ++i) {
            std::string number = std::to_string(i);
            big << number << line.substr(number.size());
        }
        // 22 characters, 41 spaces and a line break make 64 bytes again.
        big << "needle at the very end" << std::string(41, ' ') << "\n";
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    const fs::path& root() const { return tree->path(); }
    std::string at(const std::string& relative) const { return (root() / relative).string(); }

    // Sorted because the order in which a search visits files is not fixed. A final line break
    // would add an empty entry, so a comparison also notices a stray one at the end.
    static std::vector<std::string> sortedLines(const std::string& output) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= output.size()) {
            // Without a further line break find returns npos, and min turns that into the end of
            // the text.
            std::size_t end = std::min(output.find('\n', start), output.size());
            lines.push_back(output.substr(start, end - start));
            start = end + 1;
        }
        std::ranges::sort(lines);
        return lines;
    }

    static testkit::TempDir* tree;
};

testkit::TempDir* FixtureTree::tree = nullptr;

TEST_F(FixtureTree, ReadFile) {
    ReadFileTool tool(testkit::fileToolServices(root()));
    auto read = [&](Json arguments) { return runTool(tool, arguments.dump(), root()); };
    const std::string r = root().string();
    EXPECT_EQ(read({{"target_file", "crlf.txt"}}),
              ToolResult::ok("1|alpha\n2|needle two\n3|gamma needle\n4|"));
    EXPECT_EQ(read({{"target_file", "binary.bin"}}), ToolResult::ok("[binary file 18 bytes] binary.bin"));
    EXPECT_EQ(read({{"target_file", ".hidden/secret.txt"}}), ToolResult::ok("1|needle hidden"));
    // The path goes through the looping link twice and still reaches the one real file.
    EXPECT_EQ(read({{"target_file", "nested/again/again/a/b/deep.txt"}}),
              ToolResult::ok("1|x\n2|needle deep\n3|"));
    EXPECT_EQ(read({{"target_file", "loop"}}),
              ToolResult::fail("Cannot read " + r + "/loop: Too many levels of symbolic links"));
    // Opening a pipe that has no writer would normally block, so this must be answered from the
    // file's type.
    EXPECT_EQ(read({{"target_file", "pipe"}}),
              ToolResult::fail("Cannot read " + r + "/pipe: it is a named pipe, not a regular file"));
    EXPECT_EQ(read({{"target_file", "nested"}}),
              ToolResult::fail("Cannot read " + r + "/nested: it is a folder (use list_dir)"));

    std::string head = read({{"target_file", "big.log"}}).output;
    // The extra 100 bytes leave room for the notice that follows the cut.
    EXPECT_LE(head.size(), ReadFileTool::outputByteCap + 100);
    EXPECT_TRUE(head.starts_with("1|1..."));
    EXPECT_NE(head.find("\n\u2026[truncated at 262144 bytes; read on with offset="), std::string::npos);
    // Offsets count lines from 1, so the number of lines is the offset of the last line.
    EXPECT_EQ(
        read({{"target_file", "big.log"}, {"offset", bigFileLines}, {"limit", 1}}),
        ToolResult::ok(std::to_string(bigFileLines) + "|needle at the very end" + std::string(41, ' ')));
}

TEST_F(FixtureTree, ListDir) {
    ListDirTool tool(testkit::fileToolServices(root()));
    // The names starting with a dot are left out, which leaves six. Only the real folder gets a
    // slash.
    EXPECT_EQ(
        runTool(tool, "{}", root()),
        ToolResult::ok(root().string() + " (6 items)\nbig.log\nbinary.bin\ncrlf.txt\nloop\nnested/\npipe"));
    // The link leads to a folder but is listed without a slash, as a link and not as what it
    // points to.
    EXPECT_EQ(runTool(tool, R"({"target_directory":"nested"})", root()).output,
              root().string() + "/nested (2 items)\na/\nagain");
    EXPECT_EQ(runTool(tool, R"({"target_directory":"loop"})", root()),
              ToolResult::fail("Cannot list " + root().string() + "/loop"));
    EXPECT_EQ(runTool(tool, R"({"target_directory":"pipe"})", root()),
              ToolResult::fail("Cannot list " + root().string() + "/pipe"));
}

TEST_F(FixtureTree, GrepWithRipgrepAndWithoutAgree) {
    // The home folder does not exist, so ripgrep can't be picked up from the user's own files. An
    // empty list of locations, as for the next tool, selects the in-process scan.
    GrepTool withRipgrep(testkit::fileToolServices(root()), defaultRipgrepLocations("/nonexistent-home"));
    GrepTool scan(testkit::fileToolServices(root()), {});
    const std::vector<std::string> visible{
        at("big.log") + ":" + std::to_string(bigFileLines) + ":needle at the very end" + std::string(41, ' '),
        at("crlf.txt") + ":2:needle two",
        at("crlf.txt") + ":3:gamma needle",
        at("nested/a/b/deep.txt") + ":2:needle deep",
    };
    ToolResult found = runTool(withRipgrep, R"({"pattern":"needle"})", root());
    EXPECT_FALSE(found.isError);
    EXPECT_EQ(sortedLines(found.output), visible) << "ripgrep leaves hidden and binary files out";

    std::vector<std::string> everything = visible;
    everything.push_back(at(".env") + ":1:needle=1");
    everything.push_back(at(".hidden/secret.txt") + ":1:needle hidden");
    std::ranges::sort(everything);
    found = runTool(scan, R"({"pattern":"needle"})", root());
    EXPECT_FALSE(found.isError);
    EXPECT_EQ(sortedLines(found.output), everything) << "the scan reads hidden files too, binary ones never";

    for (const GrepTool* tool : {&withRipgrep, &scan}) {
        // A pipe named directly is an error, whereas the searches of the whole folder passed over
        // it silently.
        EXPECT_EQ(runTool(*tool, R"({"pattern":"needle","path":"pipe"})", root()).isError, true);
        // The line ends in CR LF, so the $ matches only if the CR counts as part of the line end.
        EXPECT_EQ(runTool(*tool, R"({"pattern":"^gamma needle$","path":"crlf.txt"})", root()).output,
                  root().string() + "/crlf.txt:3:gamma needle");
    }
}

} // namespace
} // namespace kestrune
