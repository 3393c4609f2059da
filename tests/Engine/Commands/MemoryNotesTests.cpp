/*
 * Checks how notes are stored as JSON lines in notes.jsonl inside a memory folder and read back as
 * raw lines. Most tests write through append or place the file by hand, then compare what
 * lastLines returns, parsing the lines where the content matters. Failures are part of the
 * contract: append reports them in its optional result, and lastLines answers with an empty list.
 */
#include "Engine/Commands/MemoryNotes.hpp"

#include "Engine/FixedDate.hpp"
#include "Support/Json.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

TEST(MemoryNotes, LineIsOneCompactObjectWithSecondsAndTheNote) {
    // The 999 milliseconds show that the timestamp is cut down to whole seconds: rounding would
    // give 1767312001.
    const Date at = testkit::now + std::chrono::milliseconds(999);
    EXPECT_EQ(MemoryNotes::line(at, "prefer tabs"), "{\"ts\":1767312000,\"note\":\"prefer tabs\"}");
    EXPECT_EQ(MemoryNotes::line(at, ""), "{\"ts\":1767312000,\"note\":\"\"}");
}

TEST(MemoryNotes, NotesWithQuotesAndLineBreaksRoundTrip) {
    TempDir dir;
    // The test creates neither level of this path, so the first append has to make the folders.
    const std::filesystem::path memory = dir / "home" / "memory";
    // Quotes, backslashes, line breaks, a tab, multi-byte UTF-8 and a note that itself looks like
    // a record: each must come back as the same text.
    const std::vector<std::string> notes{"say \"hi\" to C:\\temp", "line one\nline two\r\n\ttabbed",
                                         "caf\xC3\xA9 \xF0\x9F\x90\x9B", "{\"ts\":1}"};
    for (const std::string& note : notes)
        ASSERT_EQ(MemoryNotes::append(memory, testkit::now, note), std::nullopt);

    const std::vector<std::string> lines = MemoryNotes::lastLines(memory);
    // One line per note proves that the breaks inside a note are escaped; a raw one would split
    // its record.
    ASSERT_EQ(lines.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::optional<Json> object = parseJson(lines[i]);
        ASSERT_TRUE(object && object->is_object()) << lines[i];
        EXPECT_EQ(object->at("note"), notes[i]);
        EXPECT_EQ(object->at("ts"), 1767312000);
        // Parsing accepts the keys in either order, so the raw text is checked for `ts` coming
        // first.
        EXPECT_EQ(lines[i].find("{\"ts\":"), 0u);
    }
    EXPECT_EQ(dir.read("home/memory/notes.jsonl").back(), '\n');
}

TEST(MemoryNotes, InvalidUtf8IsReplacedNotDropped) {
    TempDir dir;
    ASSERT_EQ(MemoryNotes::append(dir.path(), testkit::now, "bad \xFF byte"), std::nullopt);
    const std::vector<std::string> lines = MemoryNotes::lastLines(dir.path());
    ASSERT_EQ(lines.size(), 1u);
    // The stray byte becomes U+FFFD (EF BF BD) and the text on both sides of it survives.
    EXPECT_EQ(parseJson(lines[0])->at("note"), "bad \xEF\xBF\xBD byte");
}

TEST(MemoryNotes, ShowsTheLastTwentyNonEmptyLinesOldestFirst) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 25; ++i)
        text += "line " + std::to_string(i) + (i % 5 == 0 ? "\n\n" : "\n");
    dir.write("notes.jsonl", text);
    const std::vector<std::string> lines = MemoryNotes::lastLines(dir.path());
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "line 6");
    EXPECT_EQ(lines.back(), "line 25");
    EXPECT_TRUE(MemoryNotes::lastLines(dir / "missing").empty());
}

TEST(MemoryNotes, AppendKeepsAnUnfinishedLastLineApartAndNeverThrows) {
    TempDir dir;
    // There is no line break at the end, as after an interrupted write. Appending straight on
    // would merge both records into one unreadable line.
    dir.write("notes.jsonl", "{\"ts\":1,\"note\":\"cut");
    EXPECT_EQ(MemoryNotes::append(dir.path(), testkit::now, "next"), std::nullopt);
    const std::vector<std::string> lines = MemoryNotes::lastLines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parseJson(lines[1])->at("note"), "next");

    // The memory folder's place is taken by a file: the note is dropped, and the reason returned.
    dir.write("blocked", "x");
    EXPECT_NE(MemoryNotes::append(dir / "blocked", testkit::now, "lost"), std::nullopt);
    EXPECT_TRUE(MemoryNotes::lastLines(dir / "blocked").empty());
}
