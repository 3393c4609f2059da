#include "App/ChunkedText.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrune {

namespace {

constexpr QChar leftToRightMark(0x200E);
constexpr QChar leftToRightOverride(0x202D);
constexpr QChar popDirectionalFormatting(0x202C);

// Whether the bidi algorithm would move anything in the line: a right-to-left letter reverses its
// run and pulls the neutrals between two of them along, mirrored; Arabic digits act as such letters
// on the neutrals around them.
bool movesUnderBidi(QStringView line) {
    for (const QChar c : line) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN) {
            return true;
        }
    }
    return false;
}

// The mark makes the line's own direction left to right, so it starts at the left edge; the override
// keeps its characters in their order.
void appendFromTheLeft(QString& into, QStringView line) {
    if (movesUnderBidi(line)) {
        into += leftToRightMark;
        into += leftToRightOverride;
        into += line;
        into += popDirectionalFormatting;
    } else {
        into += line;
    }
}

// Where a line longer than a chunk is cut: after the last space near the limit, as a wrap would, or
// else at the last character boundary before it.
qsizetype cutBefore(QStringView line, qsizetype limit) {
    constexpr qsizetype lookBack = 200;
    for (qsizetype i = limit; i > limit - lookBack && i > 0; --i) {
        if (line.at(i - 1) == QLatin1Char(' ')) {
            return i;
        }
    }
    // A character is never cut in two: the finder reads only a little around the limit.
    constexpr qsizetype around = 64;
    const qsizetype from = std::max<qsizetype>(0, limit - around);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line.mid(from, 2 * around).toString());
    characters.setPosition(limit - from);
    if (!characters.isAtBoundary()) {
        characters.toPreviousBoundary();
    }
    const qsizetype cut = from + std::max<qsizetype>(characters.position(), 0);
    return cut > 0 ? cut : limit;
}

} // namespace

ChunkedText ChunkedText::of(const QString& text) {
    ChunkedText cut;
    cut.text = text;
    cut.chunks.clear();
    cut.lineCount = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    Chunk chunk;
    int lines = 0;
    const auto close = [&](bool continued) {
        cut.chunks.append(std::move(chunk));
        chunk = Chunk{};
        chunk.continues = continued;
        lines = 0;
    };
    for (const QStringView whole : QStringView(text).tokenize(QLatin1Char('\n'))) {
        QStringView line = whole;
        do {
            // A piece of a cut line always starts a chunk, so only a whole line gets here with lines.
            if (lines > 0 &&
                (lines >= linesPerChunk || chunk.text.size() + 1 + line.size() > charactersPerChunk)) {
                close(false);
            }
            if (lines > 0) {
                chunk.text += QLatin1Char('\n');
            }
            const qsizetype room = charactersPerChunk - chunk.text.size();
            const qsizetype taken = line.size() <= room ? line.size() : cutBefore(line, room);
            appendFromTheLeft(chunk.text, line.first(taken));
            ++lines;
            line = line.sliced(taken);
            if (!line.isEmpty()) {
                close(true);
            }
        } while (!line.isEmpty());
    }
    cut.chunks.append(std::move(chunk));
    return cut;
}

QString ChunkedText::withoutMarks(QString text) {
    return text.remove(leftToRightMark).remove(leftToRightOverride).remove(popDirectionalFormatting);
}

} // namespace kestrune
