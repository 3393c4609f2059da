#pragma once

#include <QList>
#include <QString>

namespace kestrune {

// A text to read cut into chunks of a few dozen lines, so a view lays out only the chunks in view
// however long the text is. Each chunk's lines are laid out from the left, character by character in
// the order the text holds them, whatever letters they have: Qt otherwise takes a line's direction
// from its first strong letter, reverses each right-to-left run and mirrors and moves the neutrals
// between two of them, so "cat ב > א" would read "cat א < ב". A line that holds such letters starts
// with a left-to-right mark and is wrapped in a left-to-right override (U+202D … U+202C): its letters
// keep their shapes, not their reordering. The text never holds these itself (`ShownText` draws them
// as their code points). A line too long for one chunk goes on in the next, which says it `continues`
// the line. Cutting reads the whole text once, so a long one is cut off the GUI thread.
struct ChunkedText {
    struct Chunk {
        QString text;
        bool continues = false;
    };

    // At most so many lines, or characters, to a chunk.
    static constexpr int linesPerChunk = 40;
    static constexpr int charactersPerChunk = 4000;

    QString text;
    // The text's lines, counted at its line breaks.
    int lineCount = 1;
    // At least one, empty for an empty text.
    QList<Chunk> chunks{Chunk{}};

    static ChunkedText of(const QString& text);
    // The text of a chunk, or a piece of one, without the marks that lay it out.
    static QString withoutMarks(QString text);
};

} // namespace kestrune
