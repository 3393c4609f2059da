/*
 * Checks how MemoryStore finds Markdown notes below the memory folder and reads MEMORY.md. The
 * fixture fills a temporary home with a copied tree, a long note and a named pipe before each
 * search test. A search result is the note's path, a line break and a snippet, and the tests take
 * it apart at that first line break.
 */
#include "Model/Configuration/MemoryStore.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using namespace kestrune;
using kestrune::testkit::fixturePath;
using kestrune::testkit::TempHome;

namespace {

namespace fs = std::filesystem;

class MemorySearch : public ::testing::Test {
  protected:
    // The order of these members matters: memory is built from home, and members are initialised
    // in the order they are declared.
    TempHome home;
    fs::path memory = home.zoriHome() / "memory";
    MemoryStore store;

    void SetUp() override {
        fs::create_directories(memory);
        fs::copy(fixturePath("config/memory-tree"), memory, fs::copy_options::recursive);
        // A long note whose only match lies past the snippet.
        home.dir().write("zori/memory/notes/deep/long.md", std::string(900, 'a') + " kestrel");
        // A pipe named like a note: reading it would wait for a writer forever.
        ASSERT_EQ(::mkfifo((memory / "pipe.md").c_str(), 0600), 0);
    }

    // The found files, relative to the memory folder, sorted (the enumeration order is the file system's).
    std::vector<std::string> foundFiles(const std::vector<std::string>& results) const {
        std::vector<std::string> files;
        for (const auto& result : results)
            files.push_back(
                fs::path(result.substr(0, result.find('\n'))).lexically_relative(memory).string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(MemorySearch, MatchesMarkdownNotesWithoutRegardToCase) {
    auto results = store.search("Kestrel", 50);
    EXPECT_EQ(foundFiles(results), (std::vector<std::string>{".hidden/secret.md", "MEMORY.md",
                                                             "notes/deep/long.md", "notes/project.md"}));
    for (const auto& result : results) {
        std::string snippet = result.substr(result.find('\n') + 1);
        // The match in long.md starts at offset 901, after 900 letters and a space. The snippet is
        // the first 800 characters of the note, not the text around the match, so it holds only
        // letters.
        if (result.find("long.md\n") != std::string::npos) {
            EXPECT_EQ(snippet, std::string(800, 'a'));
        } else if (result.find("project.md\n") != std::string::npos) {
            EXPECT_EQ(snippet, "Project notes\nKESTREL build runs nightly.\n");
        }
    }
}

TEST_F(MemorySearch, EmptyQueryMatchesEveryReadableNote) {
    // A lone E9 byte is not valid UTF-8, yet the note is still listed. The "café" query below has
    // two bytes for its last letter, so it does not match this one.
    home.dir().write("zori/memory/latin1.md", "caf\xE9 notes");
    EXPECT_EQ(foundFiles(store.search("", 50)),
              (std::vector<std::string>{".hidden/secret.md", "MEMORY.md", "latin1.md", "notes/deep/long.md",
                                        "notes/project.md"}));
    EXPECT_EQ(foundFiles(store.search("café", 50)), std::vector<std::string>{});
}

TEST_F(MemorySearch, LimitIsCheckedAfterEachHit) {
    // Four notes match. Since the limit is compared only after a hit is added, 2 gives two
    // results, while 0 and -5 still give one.
    EXPECT_EQ(store.search("kestrel", 2).size(), 2u);
    EXPECT_EQ(store.search("kestrel", 0).size(), 1u);
    EXPECT_EQ(store.search("kestrel", -5).size(), 1u);
    EXPECT_TRUE(store.search("no such words", 5).empty());
}

TEST(MemorySearchWithoutFolder, AnswersNothing) {
    TempHome home;
    MemoryStore store;
    // An empty query would match any note, so the empty result comes from the missing folder,
    // which is not treated as an error.
    EXPECT_TRUE(store.search("", 5).empty());
    EXPECT_EQ(store.readMemoryFile(), "");
}

TEST(MemoryFile, ReadsTheWholeText) {
    TempHome home;
    home.dir().write("zori/memory/MEMORY.md", "# Global Memory\n\nline\n");
    EXPECT_EQ(MemoryStore().readMemoryFile(), "# Global Memory\n\nline\n");
}

} // namespace
