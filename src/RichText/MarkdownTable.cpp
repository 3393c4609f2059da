/*
 * Works out how a markdown table looks and how it is copied. Column alignment comes from reading
 * every body cell as a possible figure, using a small cursor that steps through code points and
 * can go back. Colours and fonts depend only on the scheme and text size passed in. Both text
 * exports draw their rows from one walker, which gives each row the header's width.
 */
#include "RichText/MarkdownTable.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/InlineMarkdown.hpp"

namespace kestrune::TWMarkdownTable {

namespace {

// A reading position in UTF-8 text. The offset counts bytes but moves by whole code points, and
// the take functions move it only on a match. Callers check for the end before calling advance.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    // The 0 at the end matches no character the callers look for, so a comparison with peek()
    // needs no end check of its own.
    char32_t peek() const { return atEnd() ? 0 : rich::codePointAt(text_, at_).value; }
    void advance() { at_ += rich::codePointAt(text_, at_).length; }
    bool take(char32_t c) {
        if (atEnd() || peek() != c)
            return false;
        advance();
        return true;
    }
    bool takeAny(std::u32string_view set) {
        if (atEnd() || set.find(peek()) == std::u32string_view::npos)
            return false;
        advance();
        return true;
    }
    bool takeWordIgnoringCase(std::string_view word) {
        if (!rich::startsWithAsciiCaseInsensitive(text_.substr(at_), word))
            return false;
        // The match is on ASCII letters, so the word's byte count is also the distance covered in
        // the text.
        at_ += word.size();
        return true;
    }
    void skipWhitespace() {
        while (!atEnd() && rich::isWhitespace(peek()))
            advance();
    }
    void skipDigits() {
        while (!atEnd() && rich::isDecimalDigit(peek()))
            advance();
    }
    std::size_t position() const { return at_; }
    void reset(std::size_t position) { at_ = position; }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool isLineTerminator(char32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// "(?:\s*(?:%|min|hours?|hrs?|x|×))?"
void unit(Cursor& cursor) {
    std::size_t start = cursor.position();
    cursor.skipWhitespace();
    if (cursor.take(U'%') || cursor.take(U'×') || cursor.takeWordIgnoringCase("min"))
        return;
    // The "s" is optional, so "hour", "hours", "hr" and "hrs" all end here.
    if (cursor.takeWordIgnoringCase("hour") || cursor.takeWordIgnoringCase("hr")) {
        cursor.takeWordIgnoringCase("s");
        return;
    }
    if (cursor.takeWordIgnoringCase("x"))
        return;
    // With no unit found, the white space skipped above is given back, leaving the cursor right
    // behind the figure.
    cursor.reset(start);
}

} // namespace

// The parts are read in a fixed order, and the cell counts only if they use it up. "1,200.5 min
// (avg)" reads as digits, decimals, unit and annotation; "12 apples" stops at the "a" and fails.
bool isNumericCell(std::string_view cell) {
    Cursor cursor(cell);
    cursor.takeAny(U"+-≈~");
    if (cursor.atEnd() || !rich::isDecimalDigit(cursor.peek()))
        return false;
    // Commas are accepted wherever they fall after the first digit; the grouping is not checked.
    while (!cursor.atEnd() && (rich::isDecimalDigit(cursor.peek()) || cursor.peek() == U','))
        cursor.advance();
    if (cursor.peek() == U'.') {
        std::size_t point = cursor.position();
        cursor.advance();
        std::size_t digits = cursor.position();
        cursor.skipDigits();
        // A point with no digit after it is not part of the figure. Going back to it makes "3."
        // fail at the end check.
        if (cursor.position() == digits)
            cursor.reset(point);
    }
    unit(cursor);
    std::size_t beforeNote = cursor.position();
    cursor.skipWhitespace();
    // One of these characters opens an annotation that may hold anything up to a line break, so
    // "10-20" counts as numeric.
    if (cursor.takeAny(U"(→-~")) {
        while (!cursor.atEnd() && !isLineTerminator(cursor.peek()))
            cursor.advance();
    } else {
        cursor.reset(beforeNote);
    }
    return cursor.atEnd();
}

std::vector<ColumnAlignment> columnAlignments(const std::vector<std::string>& headers,
                                              const TWMarkdownText::TableBody& rows) {
    std::vector<ColumnAlignment> alignments;
    for (std::size_t column = 0; column < headers.size(); ++column) {
        // Tells a column with no cells at all from one whose cells are merely blank or dashes: the
        // first ends up leading, the second trailing.
        bool reached = false;
        ColumnAlignment alignment = ColumnAlignment::trailing;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            // Rows may be shorter than the header.
            if (column >= rows.cellCount(row))
                continue;
            reached = true;
            std::string_view value = rich::trimHorizontal(rows.cell(row, column));
            // Blanks and dashes stand for missing values and do not decide anything: "12", "—",
            // "5%" stays trailing, while a single "n/a" turns the column leading.
            if (value.empty() || value == "—" || value == "-" || value == "–")
                continue;
            if (!isNumericCell(value)) {
                alignment = ColumnAlignment::leading;
                break;
            }
        }
        alignments.push_back(reached ? alignment : ColumnAlignment::leading);
    }
    return alignments;
}

Mode mode(std::size_t headerCount) {
    return headerCount < 5 ? Mode::fill : Mode::scroll;
}

// Rows count from 0 without the header, so row 1 is the second body row.
bool isStriped(std::size_t row) {
    return row % 2 == 1;
}

bool hasRuleAfter(std::size_t row, std::size_t rowCount) {
    // Adding to the row instead of subtracting from the count avoids unsigned wrap-around when
    // there are no rows.
    return row + 1 < rowCount;
}

Colour border(ColorScheme scheme) {
    return Colour::named(NamedColour::primary, scheme == ColorScheme::dark ? 0.10 : 0.07);
}

Colour headerFill(ColorScheme scheme) {
    return Colour::named(NamedColour::primary, scheme == ColorScheme::dark ? 0.12 : 0.06);
}

Colour stripe(ColorScheme scheme) {
    return Colour::named(NamedColour::primary, scheme == ColorScheme::dark ? 0.045 : 0.03);
}

Colour rowRule(ColorScheme scheme) {
    return border(scheme).withOpacity(0.7);
}

FontSpec headerFont(TWDetailTextSize textSize) {
    FontSpec font = textSize.font(11, FontWeight::semibold);
    // Digits of equal width keep figures lined up down a column.
    font.monospacedDigits = true;
    return font;
}

FontSpec bodyFont(TWDetailTextSize textSize) {
    FontSpec font = textSize.font(11);
    font.monospacedDigits = true;
    return font;
}

namespace {

// Every row of the table, the header's first, `cellCount` cells each (a short row's last ones empty).
template <typename EachRow>
void eachTableRow(const std::vector<std::string>& headers, const TWMarkdownText::TableBody& rows,
                  EachRow each) {
    // One buffer of views is refilled for each row, so a callback must use the cells before it
    // returns and not keep them. Body cells beyond the header's width are not visited.
    std::vector<std::string_view> cells(headers.begin(), headers.end());
    each(cells);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < cells.size(); ++column)
            cells[column] = rows.cell(row, column);
        each(cells);
    }
}

} // namespace

std::string tabSeparatedText(const std::vector<std::string>& headers, const TWMarkdownText::TableBody& rows) {
    std::string text;
    eachTableRow(headers, rows, [&](const std::vector<std::string_view>& cells) {
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                text += '\t';
            for (char c : markdownAttributedString(cells[column]).text)
                text += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        text += '\n';
    });
    return text;
}

std::string markdownText(const std::vector<std::string>& headers, const TWMarkdownText::TableBody& rows) {
    std::string text;
    bool header = true;
    eachTableRow(headers, rows, [&](const std::vector<std::string_view>& cells) {
        text += '|';
        for (std::string_view cell : cells) {
            text += ' ';
            text += cell;
            text += " |";
        }
        text += '\n';
        // The rule follows the first row only. Headers A and B give "| A | B |" and then "| --- |
        // --- |".
        if (header) {
            text += '|';
            for (std::size_t column = 0; column < cells.size(); ++column)
                text += " --- |";
            text += '\n';
            header = false;
        }
    });
    return text;
}

} // namespace kestrune::TWMarkdownTable
