#pragma once

#include "RichText/AttributedText.hpp"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextFormat>

#include <array>
#include <string_view>

class QTextDocument;

namespace kestrune {

// How a code span drawn inside the text looks: the colours of the chip its kind would have.
struct CodeSpanLook {
    QColor fill;
    QColor text;
};

// How spans look in a prose document; the document's default font and colour apply elsewhere.
struct ProseStyle {
    QColor link;
    // Behind inline math, and behind code when no code font is given.
    QColor codeBackground;
    // The chip label font; code spans take its family and size.
    QFont codeFont;
    // By `CodeChipKind::Kind`: plain, status line, file.
    std::array<CodeSpanLook, 3> codeLooks;
    // Extra points between the wrapped lines of a block. The document adds them below every line,
    // the last one too: its view takes the last line's back.
    double lineSpacing = 0;
};

// The property of a code span's character format that holds the span's whole text, for the tip
// over it.
inline constexpr int codeSpanProperty = QTextFormat::UserProperty;

// Whether `text` runs longer than `longest` bytes without a space or line break. Laid out to break at
// word boundaries, such a run costs time in the square of its length (each line looks ahead for a
// boundary that never comes: a 200 KB run holds the GUI thread for seconds), so its text breaks
// anywhere instead, which costs time in proportion.
bool holdsUnbrokenRun(std::string_view text, std::size_t longest = 4000);

// Fills `document` with `now`, one character format per stretch of equal spans (no HTML, no
// markdown import). When `now` only extends `before` (the text and the spans before the old end
// are unchanged), only the new tail is appended, so a growing answer keeps its layout and selection.
// Returns whether it appended.

bool fillProse(QTextDocument& document, const AttributedText& now, const AttributedText& before,
               const ProseStyle& style);

} // namespace kestrune
