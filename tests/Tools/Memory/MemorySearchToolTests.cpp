/*
 * Searches a small memory folder in a temporary home and checks which notes match, how many come
 * back and how the output is laid out. The fixture writes the notes before each test, and a helper
 * turns the output back into relative paths, so tests can compare hits without depending on their
 * order.
 */
#include "Tools/Memory/MemorySearchTool.hpp"

#include "Tools/Files/FileToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class MemorySearchToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The .txt file also holds the search word, so a search that reads more than .md files
        // shows up as an extra hit.
        home.dir().write("zori/memory/a/first.md", "Kestrel notes: the first.");
        home.dir().write("zori/memory/b/second.md", "Second kestrel note.");
        home.dir().write("zori/memory/c/third.txt", "kestrel, but not a note");
    }
    ToolResult search(const std::string& arguments) {
        return tool.run(arguments, testkit::toolContext(home.root()), {});
    }
    // Each hit's path, relative to the memory folder, in the order given.
    std::vector<std::string> hitFiles(const ToolResult& result) const {
        std::vector<std::string> files;
        // A hit is a path line followed by its snippet, and the five characters "\n---\n" stand
        // between hits. A note containing that separator would be split in two, and the "No memory
        // hits" answer would be taken for a path.
        for (std::size_t start = 0; start < result.output.size();) {
            const std::size_t end = result.output.find('\n', start);
            files.push_back(
                fs::path(result.output.substr(start, end - start)).lexically_relative(memory).string());
            const std::size_t next = result.output.find("\n---\n", end);
            start = next == std::string::npos ? result.output.size() : next + 5;
        }
        return files;
    }

    testkit::TempHome home;
    // Derived from `home`, so it must be declared after it.
    fs::path memory = home.zoriHome() / "memory";
    MemorySearchTool tool{std::make_shared<MemoryStore>(ZoriPaths(home.zoriHome(), home.root() / "support"))};
};

TEST_F(MemorySearchToolTest, JoinsHitsWithSeparators) {
    const ToolResult result = search(R"({"query": "KESTREL"})");
    EXPECT_FALSE(result.isError);
    auto files = hitFiles(result);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a/first.md", "b/second.md"}));
    const std::string first = (memory / "a/first.md").string() + "\nKestrel notes: the first.";
    const std::string second = (memory / "b/second.md").string() + "\nSecond kestrel note.";
    // Either order of the two hits is accepted.
    EXPECT_TRUE(result.output == first + "\n---\n" + second || result.output == second + "\n---\n" + first)
        << result.output;
}

TEST_F(MemorySearchToolTest, LimitsAndMisses) {
    // With the fixture's two notes this makes 12, all containing "note".
    for (int i = 0; i < 10; ++i)
        home.dir().write("zori/memory/many/" + std::to_string(i) + ".md", "note " + std::to_string(i));
    struct Case {
        const char* arguments;
        std::size_t hits;
    };
    // No limit gives 8 of the 12. A numeric string is read as a number, 2.9 becomes 2, and 0 or
    // less becomes 1. A query of 5 acts like a missing one: only one note's text has a 5, yet two
    // hits are expected.
    const Case cases[] = {
        {"{}", 8},
        {R"({"query": ""})", 8},
        {R"({"query": "note", "max_results": "3"})", 3},
        {R"({"query": "note", "max_results": 0})", 1},
        {R"({"query": "note", "max_results": -4})", 1},
        {R"({"query": "note", "max_results": 100})", 12},
        {R"({"query": 5, "max_results": 2.9})", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitFiles(search(c.arguments)).size(), c.hits) << c.arguments;
    EXPECT_EQ(search(R"({"query": "nowhere"})"), ToolResult::ok("No memory hits"));
    // A missing folder gives the same answer as a miss, not an error.
    fs::remove_all(memory);
    EXPECT_EQ(search(R"({"query": "note"})"), ToolResult::ok("No memory hits"));
}

TEST_F(MemorySearchToolTest, APipeAndAHugeNoteDoNotHoldTheSearchUp) {
    // Opening a pipe that has no writer blocks a plain read, so a search that tried it would hang.
    testkit::makeFifo(memory / "pipe.md");
    std::string huge = "Huge kestrel note\n";
    // Pads the note with x to 20 MiB, so the needle lies beyond that point.
    huge.resize(20 * 1024 * 1024, 'x');
    huge += "needle at the end";
    home.dir().write("zori/memory/huge.md", huge);

    const ToolResult needle = search(R"({"query": "NEEDLE AT THE END"})");
    EXPECT_EQ(hitFiles(needle), std::vector<std::string>{"huge.md"});
    // The snippet is the note's first 800 characters, even though the match is at its end.
    EXPECT_EQ(needle.output, (memory / "huge.md").string() + "\n" + huge.substr(0, 800));

    const ToolResult all = search(R"({"query": "kestrel", "max_results": 10})");
    auto files = hitFiles(all);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a/first.md", "b/second.md", "huge.md"}));
    // Three paths and snippets of at most 800 characters, however large the note.
    EXPECT_LT(all.output.size(), 3000u);
}

} // namespace
} // namespace kestrune
