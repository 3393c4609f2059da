/*
 * Checks a table body that is built row by row through a builder and stored in chunks of rows.
 * `numbered` makes a body whose cells name their own position, and `expectNumbered` reads one back
 * against the same rule, so a misplaced row or cell shows up as wrong text. The tests build on
 * from kept rows, look for the first differing row, and tell a shared body from one that merely
 * has equal cells.
 */
#include "RichText/TableBody.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune::TWMarkdownText;

namespace {

// Row r: r % 4 cells (none for every fourth row), cell c reading "r.c", an empty one at c == 2.
TableBody numbered(std::size_t rows) {
    TableBody::Builder builder;
    for (std::size_t row = 0; row < rows; ++row) {
        builder.appendRow();
        for (std::size_t column = 0; column < row % 4; ++column)
            builder.appendCell(column == 2 ? std::string()
                                           : std::to_string(row) + "." + std::to_string(column));
    }
    return std::move(builder).build();
}

// Columns 0 to 3 are read in each row although a row holds three cells at most, so reads past a
// row's end must give "" too. Row 3 reads "3.0", "3.1", "", "". A failed ASSERT leaves this helper
// but not the test that called it.
void expectNumbered(const TableBody& body, std::size_t rows, const std::string& name) {
    ASSERT_EQ(body.size(), rows) << name;
    for (std::size_t row = 0; row < rows; ++row) {
        ASSERT_EQ(body.cellCount(row), row % 4) << name << " row " << row;
        for (std::size_t column = 0; column < 4; ++column) {
            const std::string expected =
                column >= row % 4 || column == 2 ? "" : std::to_string(row) + "." + std::to_string(column);
            ASSERT_EQ(body.cell(row, column), expected) << name << " row " << row << " column " << column;
        }
    }
    EXPECT_EQ(body.cell(rows, 0), "") << name << ": past the last row";
}

} // namespace

// Bodies made whole, or from the kept rows of another and grown on, hold the same cells, across
// chunk ends too; the body they started from stays as it was.
TEST(TableBody, KeptRowsAndNewOnesReadAsOneBody) {
    constexpr std::size_t chunk = TableBody::rowsPerChunk;
    struct Case {
        const char* name;
        std::size_t startRows;
        std::size_t kept;
        std::size_t finalRows;
    };
    // The row counts hang on `chunk`, so the cases stay on and around chunk ends if its size
    // changes.
    for (const Case& c : std::vector<Case>{{"empty", 0, 0, 0},
                                           {"one chunk made whole", 0, 0, chunk},
                                           {"grown within a chunk", 10, 10, 20},
                                           {"the last row made again", 3 * chunk, 3 * chunk - 1, 3 * chunk},
                                           {"grown past a chunk's end", chunk - 1, chunk - 1, chunk + 5},
                                           {"cut at a chunk's end", 2 * chunk + 7, chunk, 2 * chunk + 1},
                                           {"cut within an earlier chunk", 3 * chunk, chunk + 3, chunk + 4},
                                           {"more kept than held", 5, 50, 6}}) {
        const TableBody start = numbered(c.startRows);
        TableBody::Builder builder(start, c.kept);
        // Asking for more rows than the start holds keeps them all: with 5 held and 50 asked for,
        // 5 are kept and one row is appended to reach 6.
        const std::size_t kept = std::min(c.kept, c.startRows);
        EXPECT_EQ(builder.size(), kept) << c.name;
        const TableBody whole = numbered(c.finalRows);
        for (std::size_t row = kept; row < c.finalRows; ++row) {
            builder.appendRow();
            for (std::size_t column = 0; column < whole.cellCount(row); ++column)
                builder.appendCell(whole.cell(row, column));
        }
        const TableBody grown = std::move(builder).build();
        expectNumbered(grown, c.finalRows, c.name);
        expectNumbered(start, c.startRows, std::string(c.name) + ", the start");
        EXPECT_EQ(grown, whole) << c.name;
        // The division rounds down to whole chunks: keeping chunk + 3 rows must share at least the
        // first chunk. More sharing is allowed, hence GE.
        EXPECT_GE(grown.sharedRows(start), kept / chunk * chunk) << c.name;
    }
}

TEST(TableBody, FirstDifferenceFindsTheFirstChangedRow) {
    const TableBody body{{"a", "b"}, {"c"}, {"d", "e"}};
    EXPECT_EQ(body.firstDifference(body), 3u);
    EXPECT_EQ(body.firstDifference(TableBody{{"a", "b"}, {"c"}, {"d", "e"}}), 3u);
    // When one body is the beginning of the other, the first difference is the shorter one's row
    // count.
    EXPECT_EQ(body.firstDifference(TableBody{{"a", "b"}, {"c"}, {"d", "e"}, {"f"}}), 3u);
    // An added empty cell is a difference, even though reading that column gives "" in both rows.
    EXPECT_EQ(body.firstDifference(TableBody{{"a", "b"}, {"c", ""}, {"d", "e"}}), 1u);
    // Joined, both rows spell "de"; the cell boundaries alone set them apart.
    EXPECT_EQ(body.firstDifference(TableBody{{"a", "b"}, {"c"}, {"de"}}), 2u);
    EXPECT_EQ(body.firstDifference(TableBody{{"ab"}}), 0u);
    EXPECT_EQ(body.firstDifference(TableBody{}), 0u);
    EXPECT_NE(body, (TableBody{{"a", "b"}, {"c"}}));
    EXPECT_NE(body, (TableBody{{"a", "b"}, {"c"}, {"d", "f"}}));
}

TEST(TableBody, ACopyIsTheSameBody) {
    const TableBody body = numbered(1000);
    const TableBody copy = body; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(copy.sameBodyAs(body));
    EXPECT_EQ(copy.sharedRows(body), 1000u);
    // A second body with equal cells has storage of its own, so it is neither the same body nor
    // shares a row.
    EXPECT_FALSE(numbered(1000).sameBodyAs(body));
    EXPECT_EQ(numbered(1000).sharedRows(body), 0u);
}
