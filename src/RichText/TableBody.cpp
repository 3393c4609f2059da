/*
 * Stores table rows as shared, unchanging chunks in which each row and cell is found from the end
 * offset of the one before it. A Builder fills one private chunk, seals it when a further row
 * needs space, and build() hands all chunks to a new body. Comparisons use the sharing: equal
 * chunk pointers stand for equal rows, and text is read only after them.
 */
#include "RichText/TableBody.hpp"

#include <algorithm>

namespace kestrune::TWMarkdownText {

std::size_t TableBody::Chunk::cellCount(std::size_t row) const {
    // The row must exist in this chunk. With rowEnds 2, 5 row 1 has 5 - 2 = 3 cells.
    return rowEnds[row] - (row == 0 ? 0 : rowEnds[row - 1]);
}

std::string_view TableBody::Chunk::cell(std::size_t row, std::size_t column) const {
    if (column >= cellCount(row))
        return {};
    // With rowEnds 2, 5 the cell at row 1, column 1 is number 2 + 1 = 3, and its text runs from
    // cellEnds[2] to cellEnds[3].
    const std::size_t at = (row == 0 ? 0 : rowEnds[row - 1]) + column;
    const std::size_t begin = at == 0 ? 0 : cellEnds[at - 1];
    return std::string_view(text).substr(begin, cellEnds[at] - begin);
}

bool TableBody::Chunk::sameRow(std::size_t row, const Chunk& other) const {
    const std::size_t cells = cellCount(row);
    if (cells != other.cellCount(row))
        return false;
    // Texts are compared, not offsets, since offsets also depend on the rows before this one.
    for (std::size_t column = 0; column < cells; ++column) {
        if (cell(row, column) != other.cell(row, column))
            return false;
    }
    return true;
}

TableBody::TableBody(std::initializer_list<std::vector<std::string>> rows) {
    Builder builder;
    for (const auto& row : rows) {
        builder.appendRow();
        for (const std::string& cell : row)
            builder.appendCell(cell);
    }
    *this = std::move(builder).build();
}

std::size_t TableBody::cellCount(std::size_t row) const {
    if (row >= size())
        return 0;
    return rows_->chunks[row / rowsPerChunk]->cellCount(row % rowsPerChunk);
}

// The view points into a chunk, so it is valid only while some body or builder still holds that
// chunk.
std::string_view TableBody::cell(std::size_t row, std::size_t column) const {
    if (row >= size())
        return {};
    return rows_->chunks[row / rowsPerChunk]->cell(row % rowsPerChunk, column);
}

std::size_t TableBody::sharedRows(const TableBody& other) const {
    if (!rows_ || !other.rows_)
        return 0;
    const auto& mine = rows_->chunks;
    const auto& theirs = other.rows_->chunks;
    std::size_t shared = 0;
    for (std::size_t at = 0; at < std::min(mine.size(), theirs.size()) && mine[at] == theirs[at]; ++at)
        shared += mine[at]->rows();
    return shared;
}

std::size_t TableBody::firstDifference(const TableBody& other) const {
    const std::size_t common = std::min(size(), other.size());
    // If either body is empty, common is 0 and the loop never touches its null rows_.
    for (std::size_t row = std::min(sharedRows(other), common); row < common; ++row) {
        const Chunk& mine = *rows_->chunks[row / rowsPerChunk];
        const Chunk& theirs = *other.rows_->chunks[row / rowsPerChunk];
        if (!mine.sameRow(row % rowsPerChunk, theirs))
            return row;
    }
    return common;
}

bool TableBody::operator==(const TableBody& other) const {
    return size() == other.size() && firstDifference(other) == size();
}

TableBody::Builder::Builder(const TableBody& start, std::size_t keptRows) {
    keptRows = std::min(keptRows, start.size());
    if (keptRows == 0)
        return;
    const auto& chunks = start.rows_->chunks;
    // Keeping 600 rows shares two full chunks (512 rows) and leaves 88 to copy.
    full_.assign(chunks.begin(), chunks.begin() + std::ptrdiff_t(keptRows / rowsPerChunk));
    // The rows kept of a chunk cut short are copied: they are the ones a growing table may still add to.
    if (const std::size_t rows = keptRows % rowsPerChunk; rows > 0) {
        const Chunk& cut = *chunks[keptRows / rowsPerChunk];
        last_.rowEnds.assign(cut.rowEnds.begin(), cut.rowEnds.begin() + std::ptrdiff_t(rows));
        // Offsets count from the chunk's own start, so they are copied unchanged, each list cut
        // where the one before it ends.
        last_.cellEnds.assign(cut.cellEnds.begin(), cut.cellEnds.begin() + last_.rowEnds.back());
        last_.text.assign(cut.text, 0, last_.cellEnds.empty() ? 0 : last_.cellEnds.back());
    }
}

void TableBody::Builder::appendRow() {
    // A full chunk is sealed only when the next row starts, because its last row may still receive
    // cells.
    if (last_.rows() == rowsPerChunk) {
        last_.text.shrink_to_fit();
        last_.cellEnds.shrink_to_fit();
        full_.push_back(std::make_shared<const Chunk>(std::move(last_)));
        last_ = Chunk{};
    }
    last_.rowEnds.push_back(std::uint32_t(last_.cellEnds.size()));
}

void TableBody::Builder::appendCell(std::string_view text) {
    last_.text.append(text);
    last_.cellEnds.push_back(std::uint32_t(last_.text.size()));
    // Moves the end of the last row, so appendRow() must have been called first.
    last_.rowEnds.back() = std::uint32_t(last_.cellEnds.size());
}

TableBody TableBody::Builder::build() && {
    TableBody body;
    // Taken before full_ is moved away, because size() reads it.
    const std::size_t count = size();
    if (count == 0)
        return body;
    auto rows = std::make_shared<Rows>();
    rows->chunks = std::move(full_);
    if (last_.rows() > 0)
        rows->chunks.push_back(std::make_shared<const Chunk>(std::move(last_)));
    rows->count = count;
    body.rows_ = std::move(rows);
    return body;
}

} // namespace kestrune::TWMarkdownText
