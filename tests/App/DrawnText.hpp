#pragma once

#include <QGlyphRun>
#include <QList>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace kestrune::testkit {

// What a TextEdit draws, read back from where its glyphs stand rather than from its text: each
// laid-out line's characters ordered by their leftmost glyph (the order they hold in the text when
// two share a place, as marks do), lines top to bottom, paragraphs joined by line feeds. The
// left-to-right mark, override and its end, which draw nothing, are left out. With `lineLefts`, the left
// edge of every line's text.
inline QString drawnLeftToRight(QQuickItem* textEdit, QList<qreal>* lineLefts = nullptr) {
    const auto* quickDocument = textEdit->property("textDocument").value<QQuickTextDocument*>();
    const QTextDocument* document = quickDocument ? quickDocument->textDocument() : nullptr;
    if (!document) {
        return {};
    }
    QStringList paragraphs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        QString drawn;
        for (int l = 0; l < layout->lineCount(); ++l) {
            const QTextLine line = layout->lineAt(l);
            if (lineLefts) {
                lineLefts->append(line.naturalTextRect().left());
            }
            std::vector<std::pair<qreal, QString>> placed;
            for (int i = line.textStart(); i < line.textStart() + line.textLength();) {
                const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString character = text.mid(i, length);
                if (character != QStringLiteral("\u200E") && character != QStringLiteral("\u202D") &&
                    character != QStringLiteral("\u202C")) {
                    qreal left = std::numeric_limits<qreal>::max();
                    for (const QGlyphRun& run : layout->glyphRuns(i, length)) {
                        for (const QPointF& position : run.positions()) {
                            left = std::min(left, position.x());
                        }
                    }
                    placed.emplace_back(left == std::numeric_limits<qreal>::max() ? line.cursorToX(i) : left,
                                        character);
                }
                i += length;
            }
            std::stable_sort(placed.begin(), placed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [left, character] : placed) {
                drawn += character;
            }
        }
        paragraphs.append(drawn);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

} // namespace kestrune::testkit
