#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::TWMarkdownText {

// The body rows of a markdown table, each a list of cell texts, held as text with offsets in chunks
// of rows that never change once made. A copy shares the rows, so the parser's blocks, the background
// parse's, the document's and the view's table model hold one body however often it is handed on;
// and a table that grows while an answer streams is built again from the one before by sharing its
// full chunks, so a new piece costs its own rows and the last chunk, not the table's length.
class TableBody {
  public:
    class Builder;
    static constexpr std::size_t rowsPerChunk = 256;

    TableBody() = default;
    TableBody(std::initializer_list<std::vector<std::string>> rows);

    std::size_t size() const { return rows_ ? rows_->count : 0; }
    bool empty() const { return size() == 0; }
    std::size_t cellCount(std::size_t row) const;
    // The cell's text; empty past the row's end.
    std::string_view cell(std::size_t row, std::size_t column) const;

    // The first row at which the two bodies differ, or the shorter one's length when it is the other's
    // start. Rows held in the same chunk are not read.
    std::size_t firstDifference(const TableBody& other) const;
    // How many leading rows the two hold in the same chunks.
    std::size_t sharedRows(const TableBody& other) const;
    // Whether the two are copies of one body.
    bool sameBodyAs(const TableBody& other) const { return rows_ == other.rows_; }
    bool operator==(const TableBody& other) const;

  private:
    struct Chunk {
        std::string text;
        // Where each cell's text ends in `text`.
        std::vector<std::uint32_t> cellEnds;
        // Where each row's cells end in `cellEnds`.
        std::vector<std::uint32_t> rowEnds;
        std::size_t rows() const { return rowEnds.size(); }
        std::size_t cellCount(std::size_t row) const;
        std::string_view cell(std::size_t row, std::size_t column) const;
        bool sameRow(std::size_t row, const Chunk& other) const;
    };
    struct Rows {
        // Every chunk but the last holds rowsPerChunk rows.
        std::vector<std::shared_ptr<const Chunk>> chunks;
        std::size_t count = 0;
    };

    std::shared_ptr<const Rows> rows_;
};

// Makes a body row by row, starting from the first rows of another, whose full chunks it shares.
class TableBody::Builder {
  public:
    explicit Builder(const TableBody& start = {}, std::size_t keptRows = 0);

    // Starts a row with no cells; appendCell adds to the row started last.
    void appendRow();
    void appendCell(std::string_view text);
    std::size_t size() const { return full_.size() * rowsPerChunk + last_.rows(); }
    TableBody build() &&;

  private:
    std::vector<std::shared_ptr<const Chunk>> full_;
    Chunk last_;
};

} // namespace kestrune::TWMarkdownText
