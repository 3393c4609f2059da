#pragma once

#include "RichText/AttributedText.hpp"

#include <QColor>
#include <QString>

class QTextDocument;

namespace kestrune {

// How spans look in a prose document; the document's default font and colour apply elsewhere.
struct ProseStyle {
    QColor link;
    QColor codeBackground;
    // Extra points between the wrapped lines of a block.
    double lineSpacing = 0;
};

// Fills `document` with `now`, one character format per stretch of equal spans (no HTML, no
// markdown import). When `now` only extends `before` (the text and the spans before the old end
// are unchanged), only the new tail is appended, so a growing answer keeps its layout and selection.
// Returns whether it appended.
bool fillProse(QTextDocument& document, const AttributedText& now, const AttributedText& before,
               const ProseStyle& style);

} // namespace kestrune
