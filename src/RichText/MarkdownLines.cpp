/*
 * Recognises the shapes a single markdown line can take and pulls the useful text out of it. The
 * functions hold no state and work on views of the caller's text, copying only what they return.
 * Most shapes have a test and an extractor; the extractors for bullets and ordered items do not
 * report a mismatch, so the test has to come first. The table functions share one way of trimming
 * a row and of skipping pipes in backticks, which keeps the cell count, the cells and the row
 * tests in agreement.
 */
#include "RichText/MarkdownLines.hpp"

#include "RichText/CharacterClasses.hpp"

namespace kestrune::TWMarkdownText {

using rich::trimHorizontal;

bool startsWithFence(std::string_view trimmedLine) {
    return trimmedLine.starts_with("```") || trimmedLine.starts_with("~~~");
}

bool isRule(std::string_view t) {
    if (t == "---" || t == "***" || t == "___")
        return true;
    // Markers of different kinds count together, so "- * _" has three and is a rule, while "--"
    // has two and is not. An empty line has none.
    int markers = 0;
    for (char c : t) {
        if (c == '-' || c == '*' || c == '_')
            ++markers;
        else if (c != ' ')
            return false;
    }
    return markers > 2;
}

// For "## Plan" the level is 2, the rest is " Plan" and the text "Plan". "#tag" fails because no
// white space follows the marks.
std::optional<Heading> parseHeading(std::string_view t) {
    std::size_t level = 0;
    while (level < t.size() && t[level] == '#')
        ++level;
    if (level < 1 || level > 6)
        return std::nullopt;
    std::string_view rest = t.substr(level);
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t')
        return std::nullopt;
    std::string_view text = trimHorizontal(rest);
    // A line of marks alone, such as "###", gets past the white space check with an empty rest and
    // is turned down here.
    if (text.empty())
        return std::nullopt;
    return Heading{static_cast<int>(level), std::string(text)};
}

namespace {

// The row trimmed, without one leading and one trailing pipe.
std::string_view tableBody(std::string_view row) {
    std::string_view body = trimHorizontal(row);
    if (body.starts_with('|'))
        body.remove_prefix(1);
    // Only one pipe goes from each end, so "||a|" becomes "|a" and keeps its empty first cell.
    if (body.ends_with('|'))
        body.remove_suffix(1);
    return body;
}

} // namespace

// Counts cells without building them: the table tests run on every line of a paragraph.
std::size_t tableCellCount(std::string_view row) {
    std::string_view body = tableBody(row);
    // Pipes separate cells, so there is one more cell than pipes: "| a | b |" is cut to " a | b ",
    // with one pipe and two cells. An empty row still counts one.
    std::size_t count = 1;
    // Each backtick flips this. After an unpaired one, the remaining pipes all count as cell text.
    bool inCode = false;
    for (char c : body) {
        if (c == '`')
            inCode = !inCode;
        else if (c == '|' && !inCode)
            ++count;
    }
    return count;
}

namespace {

// Hands each cell of a row, trimmed, to `take` until it answers false; whether every answer was true.
template <typename Take> bool eachTableCell(std::string_view row, Take take) {
    std::string_view body = tableBody(row);
    bool inCode = false;
    std::size_t cellStart = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '`') {
            inCode = !inCode;
        } else if (body[i] == '|' && !inCode) {
            if (!take(trimHorizontal(body.substr(cellStart, i - cellStart))))
                return false;
            cellStart = i + 1;
        }
    }
    // The last cell has no pipe after it. If the body ends in a pipe, cellStart equals its size
    // and the cell is empty, which substr allows.
    return take(trimHorizontal(body.substr(cellStart)));
}

} // namespace

std::vector<std::string> tableCells(std::string_view row) {
    std::vector<std::string> cells;
    // The count follows the same pipe and backtick rules as the walk below, so the reserved size
    // is exact.
    cells.reserve(tableCellCount(row));
    eachTableCell(row, [&](std::string_view cell) {
        cells.emplace_back(cell);
        return true;
    });
    return cells;
}

void appendTableRow(TableBody::Builder& body, std::string_view row) {
    // The row is added first so that the cells that follow belong to it.
    body.appendRow();
    eachTableCell(row, [&](std::string_view cell) {
        body.appendCell(cell);
        return true;
    });
}

bool hasSeveralTableCells(std::string_view row) {
    // Stops at the first pipe between cells rather than counting them all.
    bool inCode = false;
    for (char c : tableBody(row)) {
        if (c == '`')
            inCode = !inCode;
        else if (c == '|' && !inCode)
            return true;
    }
    return false;
}

// The pipe search comes first because it settles most prose cheaply. The fence test matters for a
// line such as "~~~ a | b", which would otherwise count as two cells.
bool isTableRow(std::string_view t) {
    return t.find('|') != std::string_view::npos && !startsWithFence(t) && !isRule(t) &&
           hasSeveralTableCells(t);
}

// "| --- | :-: |" passes, while an empty cell or a lone ":" fails for want of a dash. A single
// cell is enough, so a plain "---" passes too and the caller must also look at the line before it.
bool isTableSeparator(std::string_view t) {
    // Read in place: every line that could start a table asks about the line after it.
    return eachTableCell(t, [](std::string_view cell) {
        // Dashes, colons and spaces only, one dash at least (judged bytewise: a set search asks memchr
        // once per byte).
        bool dash = false;
        for (char c : cell) {
            if (c == '-')
                dash = true;
            else if (c != ':' && c != ' ')
                return false;
        }
        return dash;
    });
}

namespace {

bool isMarker(char c) {
    return c == '-' || c == '*' || c == '+';
}

// "^[-*+]\s+\[[ xX]\]\s+": a marker, white space, a box and white space.
bool isLooseTaskItem(std::string_view t) {
    if (t.empty() || !isMarker(t[0]))
        return false;
    std::size_t i = 1;
    std::size_t spaceStart = i;
    while (i < t.size()) {
        // White space is read by code point because it may take several bytes; stepping by single
        // bytes could stop inside a character.
        rich::CodePoint c = rich::codePointAt(t, i);
        if (!rich::isWhitespace(c.value))
            break;
        i += c.length;
    }
    // At least one white space character must follow the marker, and the size check keeps the
    // reads of t[i + 1] and t[i + 2] within the line.
    if (i == spaceStart || i + 3 > t.size() || t[i] != '[' || t[i + 2] != ']')
        return false;
    char box = t[i + 1];
    if (box != ' ' && box != 'x' && box != 'X')
        return false;
    i += 3;
    return i < t.size() && rich::isWhitespace(rich::codePointAt(t, i).value);
}

} // namespace

bool isBulletItem(std::string_view t) {
    if (t.size() >= 2 && isMarker(t[0]) && t[1] == ' ')
        return true;
    // Reached when no plain space follows the marker, as in a task item with a tab after its "-".
    return isLooseTaskItem(t);
}

MDListItem bulletItem(std::string_view t) {
    // The box forms are tried before the plain marker; otherwise "- [x] buy" would give the text
    // "[x] buy" instead of "buy" with its box checked.
    for (char marker : {'-', '*', '+'}) {
        for (char box : {'x', 'X', ' '}) {
            // Six characters with no terminating null, hence the explicit length and the substr(6)
            // below.
            const char prefix[] = {marker, ' ', '[', box, ']', ' '};
            if (t.starts_with(std::string_view(prefix, sizeof prefix)))
                return MDListItem{.text = std::string(t.substr(6)), .checked = box != ' '};
        }
    }
    if (t.size() >= 2 && isMarker(t[0]) && t[1] == ' ')
        return MDListItem{.text = std::string(t.substr(2))};
    // A line that matches neither form comes back whole, marker included.
    return MDListItem{.text = std::string(t)};
}

int indentLevel(std::string_view line) {
    int width = 0;
    for (char c : line) {
        if (c == ' ')
            width += 1;
        else if (c == '\t')
            width += 4;
        else
            break;
        // Anything from 12 up already gives the top level, so a long run of white space need not
        // be read to its end. Three spaces give 1 and one tab gives 2.
        if (width >= 14)
            break;
    }
    return std::min(width / 2, 6);
}

bool isOrderedItem(std::string_view t) {
    std::size_t dot = t.find('.');
    // The first dot must have something before it and a space after it: "12. Buy" passes, "1.5 kg"
    // and a bare "1." do not.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= t.size() || t[dot + 1] != ' ')
        return false;
    for (std::size_t i = 0; i < dot;) {
        rich::CodePoint c = rich::codePointAt(t, i);
        if (!rich::isNumeric(c.value))
            return false;
        i += c.length;
    }
    return true;
}

std::string orderedItemText(std::string_view t) {
    // Without a dot, npos + 1 wraps to 0 and the whole line is kept.
    std::string_view rest = t.substr(t.find('.') + 1);
    if (rest.starts_with(' '))
        rest.remove_prefix(1);
    return std::string(rest);
}

std::string stripMathDelimiters(std::string_view text) {
    std::string_view body = trimHorizontal(text);
    // Each delimiter is dropped on its own, whether or not its partner is there, so a half-written
    // "$$x" still gives "x".
    if (body.starts_with("$$"))
        body.remove_prefix(2);
    if (body.ends_with("$$"))
        body.remove_suffix(2);
    if (body.starts_with("\\["))
        body.remove_prefix(2);
    if (body.ends_with("\\]"))
        body.remove_suffix(2);
    return std::string(trimHorizontal(body));
}

} // namespace kestrune::TWMarkdownText
