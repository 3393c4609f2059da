#include "Tools/Files/ReadFileTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::runTool;

class ReadFileToolTest : public ::testing::Test {
  protected:
    ToolResult read(const std::string& arguments) { return runTool(tool, arguments, dir.path()); }
    ToolResult readFile(const std::string& name, Json extra = Json::object()) {
        extra["target_file"] = name;
        return read(extra.dump());
    }

    testkit::TempDir dir;
    ReadFileTool tool{testkit::fileToolServices(dir.path())};
};

TEST_F(ReadFileToolTest, NumbersLinesAndHonoursTheWindow) {
    dir.write("empty.txt", "");
    dir.write("ab.txt", "a\nb\n");
    dir.write("abc.txt", "a\nb\nc");
    dir.write("crlf.txt", "one\r\ntwo\r\n");
    dir.write("cr.txt", "one\rtwo");
    struct Case {
        const char* file;
        Json window;
        const char* output;
    };
    const Case cases[] = {
        {"empty.txt", Json::object(), "1|"},
        {"ab.txt", Json::object(), "1|a\n2|b\n3|"},
        {"crlf.txt", Json::object(), "1|one\n2|two\n3|"},
        {"cr.txt", Json::object(), "1|one\rtwo"},
        {"abc.txt", {{"offset", 0}}, "1|a\n2|b\n3|c"},
        {"abc.txt", {{"offset", -5}}, "1|a\n2|b\n3|c"},
        {"abc.txt", {{"offset", 2}, {"limit", 1}}, "2|b"},
        {"abc.txt", {{"offset", "3"}}, "3|c"},
        {"abc.txt", {{"offset", 2.9}}, "2|b\n3|c"},
        {"abc.txt", {{"offset", 4}}, "(empty file)"},
        {"abc.txt", {{"limit", 0}}, "(empty file)"},
        {"abc.txt", {{"limit", -1}}, "(empty file)"},
        {"abc.txt", {{"limit", "2"}}, "1|a\n2|b"},
    };
    for (const auto& c : cases) {
        ToolResult result = readFile(c.file, c.window);
        EXPECT_EQ(result, ToolResult::ok(c.output)) << c.file << " " << c.window.dump();
    }
}

TEST_F(ReadFileToolTest, ReportsWhatCannotBeReadAsText) {
    dir.write("x.bin", std::string("\xff\xfe\x00\x01\x80\x81\x82\x83\x84\x85", 10));
    fs::create_directories(dir / "folder");
    testkit::makeFifo(dir / "pipe");
    fs::create_symlink("loop", dir / "loop");
    const std::string root = dir.path().string();

    EXPECT_EQ(readFile("x.bin"), ToolResult::ok("[binary file 10 bytes] x.bin"));
    EXPECT_EQ(readFile("missing.txt"), ToolResult::fail("File not found: " + root + "/missing.txt"));
    EXPECT_EQ(readFile("folder"),
              ToolResult::fail("Cannot read " + root + "/folder: it is a folder (use list_dir)"));
    EXPECT_EQ(readFile("pipe"),
              ToolResult::fail("Cannot read " + root + "/pipe: it is a named pipe, not a regular file"));
    EXPECT_EQ(readFile("/dev/null"),
              ToolResult::fail("Cannot read /dev/null: it is a device, not a regular file"));
    EXPECT_EQ(readFile("loop"),
              ToolResult::fail("Cannot read " + root + "/loop: Too many levels of symbolic links"));

    try {
        read(R"({"path":"x.bin"})");
        FAIL();
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "Invalid arguments: target_file required");
    }
    EXPECT_THROW(read("[1]"), ToolError);

    ReadFileTool refusing({dir.path(), std::make_shared<testkit::RefusingAccess>()});
    EXPECT_EQ(runTool(refusing, R"({"target_file":"x.bin"})", dir.path()),
              ToolResult::fail("No access to " + root + "/x.bin"));
}

TEST_F(ReadFileToolTest, TextWithStrayBytesIsTextWhateverTheWindow) {
    // One Latin-1 byte on line 4000 of 5,000; a NUL byte only past the first 64 KiB.
    std::string lines;
    for (int i = 1; i <= 5000; ++i)
        lines += (i == 4000 ? std::string("caf\xE9") : "line " + std::to_string(i)) + "\n";
    dir.write("latin1.txt", lines);
    ASSERT_GT(lines.size() * 2, 65536u);
    dir.write("late-nul.txt", lines + lines + std::string("tail\0", 5));
    dir.write("early-nul.txt", std::string("head\0\n", 6) + lines);
    struct Case {
        const char* file;
        Json window;
        std::string output;
    };
    const std::string binary = "[binary file " + std::to_string(lines.size() + 6) + " bytes] early-nul.txt";
    const Case cases[] = {
        {"latin1.txt", {{"limit", 2}}, "1|line 1\n2|line 2"},
        {"latin1.txt", {{"offset", 3999}, {"limit", 2}}, "3999|line 3999\n4000|caf\uFFFD"},
        {"latin1.txt", {{"offset", 5000}}, "5000|line 5000\n5001|"},
        {"late-nul.txt", {{"limit", 1}}, "1|line 1"},
        {"late-nul.txt", {{"offset", 10001}}, std::string("10001|tail\0", 11)},
        {"early-nul.txt", {{"limit", 1}}, binary},
        {"early-nul.txt", {{"offset", 4000}, {"limit", 1}}, binary},
        {"early-nul.txt", {{"limit", 0}}, binary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFile(c.file, c.window), ToolResult::ok(c.output)) << c.file << " " << c.window.dump();
    EXPECT_TRUE(isValidUtf8(readFile("latin1.txt").output));
}

TEST_F(ReadFileToolTest, CapsWhatOneCallReturns) {
    std::string many;
    for (int i = 1; i <= 100000; ++i)
        many += "line " + std::to_string(i) + "\n";
    dir.write("many.txt", many);
    std::string output = readFile("many.txt").output;
    EXPECT_LE(output.size(), ReadFileTool::outputByteCap + 100);
    std::size_t note = output.rfind("\n\u2026[truncated at 262144 bytes; read on with offset=");
    ASSERT_NE(note, std::string::npos);
    std::string nextLine = output.substr(output.rfind('=') + 1);
    nextLine.pop_back();
    std::string lastShown =
        output.substr(output.rfind('\n', note - 1) + 1, note - output.rfind('\n', note - 1) - 1);
    EXPECT_EQ(lastShown,
              std::to_string(std::stoi(nextLine) - 1) + "|line " + std::to_string(std::stoi(nextLine) - 1));
    EXPECT_EQ(readFile("many.txt", {{"offset", 99999}}).output,
              "99999|line 99999\n100000|line 100000\n100001|");

    // One line longer than the cap, of two-byte characters: cut between characters.
    std::string wide;
    for (std::size_t i = 0; i < ReadFileTool::outputByteCap; ++i)
        wide += "\u00E9";
    dir.write("wide.txt", "x\n" + wide + "\ny");
    std::string cut = readFile("wide.txt", {{"offset", 2}}).output;
    EXPECT_TRUE(cut.starts_with("2|\u00E9"));
    EXPECT_TRUE(cut.ends_with("\n\u2026[line 2 cut at 262144 bytes; read on with offset=3]"))
        << cut.substr(cut.size() - 80);
    EXPECT_LE(cut.size(), ReadFileTool::outputByteCap + 100);
    EXPECT_TRUE(isValidUtf8(cut));
}

} // namespace
} // namespace kestrune
