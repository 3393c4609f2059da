#include "RichText/BlockScanner.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/MarkdownLines.hpp"
#include "RichText/MarkdownLinks.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrune::rich {

using namespace TWMarkdownText;

namespace {

// How far an opening "$$" or "\[" looks for its closer.
constexpr std::size_t mathLookahead = 40;

std::size_t runLength(std::string_view text, char c) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == c)
        ++n;
    return n;
}

// Each byte of `word` that is a space, as its high bit.
std::uint64_t spaceBytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ 0x2020202020202020ULL;
    return ~(((x & low7) + low7) | x | low7);
}

// The first place at or after `from` where two spaces stand side by side, or npos. Prose has a space
// every few bytes but seldom two, so eight places are judged at a time.
std::size_t nextDoubleSpace(std::string_view piece, std::size_t from) {
    std::size_t at = from;
    for (std::uint64_t here, next; at + 9 <= piece.size(); at += 8) {
        std::memcpy(&here, piece.data() + at, 8);
        std::memcpy(&next, piece.data() + at + 1, 8);
        if ((spaceBytes(here) & spaceBytes(next)) != 0)
            break;
    }
    for (; at + 1 < piece.size(); ++at) {
        if (piece[at] == ' ' && piece[at + 1] == ' ')
            return at;
    }
    return std::string_view::npos;
}

// Room for `more` bytes, at least doubling the room so a block that is taken up again stays linear.
void reserveMore(std::string& text, std::size_t more) {
    if (text.size() + more > text.capacity())
        text.reserve(std::max(text.size() + more, 2 * text.capacity()));
}

// Appends with runs of spaces folded to one, also across the join.
void appendFoldingSpaces(std::string& text, std::string_view piece) {
    std::size_t from = 0;
    if (!text.empty() && text.back() == ' ')
        from = std::min(piece.find_first_not_of(' '), piece.size());
    // Copies whole stretches, breaking only where a space follows a space.
    for (std::size_t at = nextDoubleSpace(piece, from); at != std::string_view::npos;
         at = nextDoubleSpace(piece, from)) {
        text.append(piece.data() + from, at + 1 - from);
        from = std::min(piece.find_first_not_of(' ', at + 1), piece.size());
    }
    text.append(piece.data() + from, piece.size() - from);
}

} // namespace

std::string normalizedLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

std::vector<std::size_t> lineStartsOf(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    return starts;
}

std::string_view BlockScanner::line(std::size_t i) {
    horizon_ = std::max(horizon_, i);
    std::size_t begin = lineStarts_[i];
    std::size_t end = i + 1 < lineStarts_.size() ? lineStarts_[i + 1] - 1 : text_.size();
    return text_.substr(begin, end - begin);
}

std::string_view BlockScanner::trimmedLine(std::size_t i) {
    return trimHorizontal(line(i));
}

bool BlockScanner::exists(std::size_t i) {
    horizon_ = std::max(horizon_, i);
    return i < lineStarts_.size();
}

std::size_t BlockScanner::step(std::size_t i, std::vector<MDBlock>& out) {
    openFence_.reset();
    openBlock_.reset();
    std::string_view t = trimmedLine(i);
    if (t.empty())
        return i + 1;
    if (startsWithFence(t))
        return fence(i, t, out);
    if (isRule(t)) {
        out.emplace_back(Divider{});
        return i + 1;
    }
    if (auto heading = parseHeading(t)) {
        out.emplace_back(std::move(*heading));
        return i + 1;
    }
    if (startsTable(i, t))
        return table(i, t, out);
    if (isBulletItem(t))
        return list(i, false, out);
    if (isOrderedItem(t))
        return list(i, true, out);
    if (t.starts_with('>'))
        return quote(i, out);
    if (auto math = displayMath(i, t)) {
        out.emplace_back(Math{std::move(math->first)});
        return math->second;
    }
    if (imageLine(t)) {
        // Whatever stands beside the image (a caption) stays as text of its own.
        appendParagraph(t, out);
        return i + 1;
    }
    if (auto document = documentLine(t)) {
        out.emplace_back(std::move(*document));
        return i + 1;
    }
    return paragraph(i, t, out);
}

std::size_t BlockScanner::fence(std::size_t i, std::string_view t, std::vector<MDBlock>& out) {
    OpenFence open{.fenceChar = t[0], .fenceLength = runLength(t, t[0])};
    std::string_view language = trimHorizontal(t.substr(open.fenceLength));
    Code code;
    if (!language.empty())
        code.language = std::string(language);
    std::size_t closing = continueFence(open, i + 1, code.code);
    out.emplace_back(std::move(code));
    if (closing == lineCount()) {
        openFence_ = open;
        return closing;
    }
    return closing + 1;
}

std::size_t BlockScanner::continueFence(OpenFence& fence, std::size_t from, std::string& code) {
    // The closer is found first, so the code is sized once rather than grown line by line.
    std::size_t closing = from;
    for (; exists(closing); ++closing) {
        std::string_view g = trimHorizontal(line(closing));
        // A closer is a run of the opening character at least as long as the opener.
        if (!g.empty() && g[0] == fence.fenceChar && startsWithFence(g) &&
            runLength(g, fence.fenceChar) >= fence.fenceLength)
            break;
    }
    // A closed fence is final: its lines with their separators, and one more for the separator before
    // the first of them. One still open is left to grow as appends grow it, so a stream that extends it
    // does not copy it at once.
    if (closing < lineCount())
        reserveMore(code, bytesBetween(from, closing) + 1);
    for (std::size_t j = from; j < closing; ++j) {
        std::string_view raw = line(j);
        fence.lastLineCut = code.size();
        if (fence.codeLines > 0)
            code += '\n';
        code.append(raw);
        ++fence.codeLines;
    }
    return closing;
}

std::size_t BlockScanner::bytesBetween(std::size_t from, std::size_t to) const {
    if (from >= to)
        return 0;
    return (to < lineStarts_.size() ? lineStarts_[to] : text_.size()) - lineStarts_[from];
}

bool BlockScanner::startsTable(std::size_t i, std::string_view t) {
    return t.find('|') != std::string_view::npos && hasSeveralTableCells(t) && exists(i + 1) &&
           isTableSeparator(trimmedLine(i + 1));
}

void BlockScanner::noteCheckpoint(const OpenBlock& at) {
    if (at.resumeLine == checkpointLine_ && at.openingHorizon <= at.resumeLine)
        openBlock_ = at;
}

std::size_t BlockScanner::resume(const OpenBlock& open, std::vector<MDBlock>& out) {
    openFence_.reset();
    openBlock_.reset();
    switch (open.kind) {
    case OpenBlock::Kind::table:
        return tableRows(open.startLine, open.resumeLine, open.openingHorizon, open.count, out);
    case OpenBlock::Kind::list: {
        auto& items = std::get<List>(out.back()).items;
        items.resize(open.count);
        items.back().text.resize(open.textLength);
        return listLines(open.startLine, open.resumeLine, open.openingHorizon, out);
    }
    case OpenBlock::Kind::quote:
        std::get<Quote>(out.back()).text.resize(open.textLength);
        return quoteLines(open.startLine, open.resumeLine, open.openingHorizon, out);
    case OpenBlock::Kind::paragraph: {
        std::string text = std::move(std::get<Paragraph>(out.back()).text);
        out.pop_back();
        text.resize(open.textLength);
        std::size_t next = paragraphLines(open.startLine, open.resumeLine, open.openingHorizon, text);
        // One byte back: a "!" may end the part already checked and a "[" begin the new one.
        emitParagraph(std::move(text), open.textLength == 0 ? 0 : open.textLength - 1, out);
        return next;
    }
    }
    return open.resumeLine;
}

std::size_t BlockScanner::table(std::size_t i, std::string_view t, std::vector<MDBlock>& out) {
    std::size_t openingHorizon = horizon_;
    out.emplace_back(Table{.headers = tableCells(t)});
    return tableRows(i, i + 2, openingHorizon, 0, out);
}

std::size_t BlockScanner::tableRows(std::size_t start, std::size_t j, std::size_t openingHorizon,
                                    std::size_t keptRows, std::vector<MDBlock>& out) {
    TableBody& body = std::get<Table>(out.back()).rows;
    // The body handed out before is left as it is: a new one shares its full chunks.
    TableBody::Builder rows(body, keptRows);
    for (; exists(j); ++j) {
        noteCheckpoint({OpenBlock::Kind::table, start, j, openingHorizon, rows.size(), 0});
        std::string_view g = trimmedLine(j);
        if (g.empty() || !isTableRow(g))
            break;
        appendTableRow(rows, g);
    }
    body = std::move(rows).build();
    return j;
}

std::size_t BlockScanner::list(std::size_t i, bool ordered, std::vector<MDBlock>& out) {
    std::size_t openingHorizon = horizon_;
    std::string_view t = trimmedLine(i);
    MDListItem item = ordered ? MDListItem{.text = orderedItemText(t)} : bulletItem(t);
    item.indent = indentLevel(line(i));
    // Moved in: a braced list of items would copy the first one.
    List list{.ordered = ordered};
    list.items.push_back(std::move(item));
    out.emplace_back(std::move(list));
    return listLines(i, i + 1, openingHorizon, out);
}

std::size_t BlockScanner::listLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                                    std::vector<MDBlock>& out) {
    List& list = std::get<List>(out.back());
    for (; exists(j); ++j) {
        noteCheckpoint({OpenBlock::Kind::list, start, j, openingHorizon, list.items.size(),
                        list.items.back().text.size()});
        std::string_view raw = line(j);
        std::string_view g = trimHorizontal(raw);
        if (g.empty())
            break;
        bool bullet = isBulletItem(g);
        bool numbered = isOrderedItem(g);
        // A line that does not continue the item before it starts the next item, or ends the list.
        if (bullet || numbered || parseHeading(g) || startsWithFence(g) || g.starts_with('>') ||
            indentLevel(raw) == 0) {
            if (!(list.ordered ? numbered : bullet))
                break;
            MDListItem item = list.ordered ? MDListItem{.text = orderedItemText(g)} : bulletItem(g);
            item.indent = indentLevel(raw);
            list.items.push_back(std::move(item));
            continue;
        }
        list.items.back().text += ' ';
        list.items.back().text.append(g);
    }
    return j;
}

std::size_t BlockScanner::quote(std::size_t i, std::vector<MDBlock>& out) {
    std::size_t openingHorizon = horizon_;
    out.emplace_back(Quote{});
    return quoteLines(i, i, openingHorizon, out);
}

std::size_t BlockScanner::quoteLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                                     std::vector<MDBlock>& out) {
    std::string& text = std::get<Quote>(out.back()).text;
    for (; exists(j); ++j) {
        noteCheckpoint({OpenBlock::Kind::quote, start, j, openingHorizon, 0, text.size()});
        std::string_view t = trimmedLine(j);
        if (t.empty() || !t.starts_with('>'))
            break;
        t.remove_prefix(1);
        if (t.starts_with(' '))
            t.remove_prefix(1);
        if (j > start)
            text += '\n';
        text.append(t);
    }
    return j;
}

std::optional<std::pair<std::string, std::size_t>> BlockScanner::displayMath(std::size_t i,
                                                                             std::string_view t) {
    bool dollars = t.starts_with("$$");
    if (!dollars && !t.starts_with("\\[")) {
        if (t.starts_with("\\frac"))
            return std::pair{stripMathDelimiters(t), i + 1};
        return std::nullopt;
    }
    std::string_view closer = dollars ? "$$" : "\\]";
    if (t.ends_with(closer) && graphemeCount(t) >= 5)
        return std::pair{stripMathDelimiters(t), i + 1};
    std::vector<std::string> pieces;
    if (t != "$$" && t != "\\[")
        pieces.push_back(stripMathDelimiters(t));
    for (std::size_t j = i + 1; j <= i + mathLookahead && exists(j); ++j) {
        std::string_view g = trimmedLine(j);
        if (g == closer || g.ends_with(closer)) {
            if (g != closer) {
                std::string_view last = trimHorizontal(g.substr(0, g.size() - closer.size()));
                if (!last.empty())
                    pieces.emplace_back(last);
            }
            return std::pair{std::string(trimHorizontal(joined(pieces, " "))), j + 1};
        }
        pieces.emplace_back(g);
    }
    return std::nullopt;
}

std::size_t BlockScanner::paragraph(std::size_t i, std::string_view t, std::vector<MDBlock>& out) {
    std::size_t openingHorizon = horizon_;
    std::size_t end = paragraphEnd(i + 1);
    std::string text;
    // Sized once when a line ends it; at the text's end it may still grow, as the fence above.
    if (end < lineCount())
        text.reserve(t.size() + bytesBetween(i + 1, end));
    appendFoldingSpaces(text, t);
    appendParagraphLines(i, i + 1, end, openingHorizon, text);
    emitParagraph(std::move(text), 0, out);
    return end;
}

std::size_t BlockScanner::paragraphEnd(std::size_t j) {
    for (; exists(j); ++j) {
        std::string_view g = trimmedLine(j);
        if (g.empty() || startsWithFence(g) || parseHeading(g) || isBulletItem(g) || isOrderedItem(g) ||
            g.starts_with('>') || isRule(g) || g.starts_with("$$") || g.starts_with("\\[") || imageLine(g) ||
            documentLine(g))
            break;
        if (isTableRow(g) && exists(j + 1) && isTableSeparator(trimmedLine(j + 1)))
            break;
    }
    return j;
}

std::size_t BlockScanner::paragraphLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                                         std::string& text) {
    std::size_t end = paragraphEnd(j);
    if (end < lineCount())
        reserveMore(text, bytesBetween(j, end));
    appendParagraphLines(start, j, end, openingHorizon, text);
    return end;
}

void BlockScanner::appendParagraphLines(std::size_t start, std::size_t j, std::size_t end,
                                        std::size_t openingHorizon, std::string& text) {
    for (; j < end; ++j) {
        noteCheckpoint({OpenBlock::Kind::paragraph, start, j, openingHorizon, 0, text.size()});
        appendFoldingSpaces(text, " ");
        appendFoldingSpaces(text, trimmedLine(j));
    }
    // The line that ended the paragraph, unless the text ended it.
    if (end < lineCount())
        noteCheckpoint({OpenBlock::Kind::paragraph, start, end, openingHorizon, 0, text.size()});
}

void BlockScanner::emitParagraph(std::string text, std::size_t checkedFrom, std::vector<MDBlock>& out) {
    if (text.find("![", checkedFrom) == std::string::npos && !isBlank(text)) {
        out.emplace_back(Paragraph{std::move(text)});
        return;
    }
    // Split around its images the paragraph is several blocks: it is read again whole when it grows.
    openBlock_.reset();
    appendParagraph(text, out);
}

} // namespace kestrune::rich
