/*
 * Turns an attributed text into formatted runs of a QTextDocument. `fillProse` either appends what
 * lies past the old text or clears and refills; both ways go through `append`, which cuts the text
 * at span edges and takes one character format per stretch from `formatOf`. Offsets are bytes of
 * UTF-8 until a stretch is inserted.
 */
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include "RichText/CodeChip.hpp"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <set>

namespace kestrune {

namespace {

// A code span in the chip's font and colours (no badge, no padding: a chip inside the text wraps
// with the words around it).
void styleCode(QTextCharFormat& format, const AttributedText& text, const TextSpan& span,
               const ProseStyle& style) {
    const std::string_view code = std::string_view(text.text).substr(span.begin, span.end - span.begin);
    const CodeSpanLook& look = style.codeLooks[std::size_t(codeChipKind(code).kind)];
    format.setFontFamilies(style.codeFont.families());
    // A font sized in points reports a pixel size of -1, so just one of the two sizes is valid to
    // copy.
    if (style.codeFont.pixelSize() > 0) {
        format.setProperty(QTextFormat::FontPixelSize, style.codeFont.pixelSize());
    } else {
        format.setFontPointSize(style.codeFont.pointSizeF());
    }
    format.setBackground(look.fill);
    format.setForeground(look.text);
    // Holds the whole span even when another span's edge cuts it into several stretches, so each
    // part can report the full code.
    format.setProperty(codeSpanProperty, QString::fromUtf8(code.data(), qsizetype(code.size())));
}

QTextCharFormat formatOf(const AttributedText& text, std::size_t begin, std::size_t end,
                         const ProseStyle& style) {
    QTextCharFormat format;
    for (const TextSpan& span : text.spans) {
        // `append` cuts at every span edge, so a span covers a stretch wholly or not at all.
        // Formats of nested spans add up; where two set the same property, the later span in the
        // list wins.
        if (span.begin > begin || span.end < end) {
            continue;
        }
        switch (span.style) {
        case SpanStyle::emphasis:
            format.setFontItalic(true);
            break;
        case SpanStyle::strong:
            format.setFontWeight(QFont::DemiBold);
            break;
        case SpanStyle::strikethrough:
            format.setFontStrikeOut(true);
            break;
        case SpanStyle::code:
            if (!style.codeFont.family().isEmpty()) {
                styleCode(format, text, span, style);
                break;
            }
            // With no code font family, code is drawn like math and carries no `codeSpanProperty`.
            [[fallthrough]];
        case SpanStyle::math:
            format.setFontFamilies({QStringLiteral("DejaVu Sans Mono")});
            format.setBackground(style.codeBackground);
            break;
        case SpanStyle::link:
        case SpanStyle::image:
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(span.target));
            format.setForeground(style.link);
            break;
        }
    }
    return format;
}

void append(QTextDocument& document, const AttributedText& text, std::size_t from, const ProseStyle& style) {
    // For 8 bytes with a span from 2 to 6, the cuts are 0, 2, 6, 8: three stretches. Starting from
    // 4 they are 4, 6, 8, the span's rest still formatted by it. An empty text leaves a single cut
    // and inserts nothing.
    std::set<std::size_t> cuts{from, text.text.size()};
    for (const TextSpan& span : text.spans) {
        for (std::size_t cut : {span.begin, span.end}) {
            if (cut > from && cut < text.text.size()) {
                cuts.insert(cut);
            }
        }
    }
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const std::size_t begin = *it;
        const std::size_t end = *std::next(it);
        cursor.insertText(QString::fromUtf8(text.text.data() + begin, qsizetype(end - begin)),
                          formatOf(text, begin, end, style));
    }
}

// Wrapped lines of every block stand `spacing` points apart.
void spaceLines(QTextDocument& document, double spacing) {
    if (spacing <= 0) {
        return;
    }
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    // Merged, not set, so the blocks' other properties survive.
    cursor.mergeBlockFormat(format);
}

} // namespace

bool holdsUnbrokenRun(std::string_view text, std::size_t longest) {
    std::size_t run = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            run = 0;
        } else if (++run > longest) {
            // The limit itself is allowed: with `longest` 3, "abc" passes and "abcd" is reported.
            // A multibyte character counts once per byte.
            return true;
        }
    }
    return false;
}

bool fillProse(QTextDocument& document, const AttributedText& now, const AttributedText& before,
               const ProseStyle& style) {
    // An empty QTextDocument still counts one character, its final paragraph separator, so a count
    // above 1 means there is text to append to.
    const bool extends = !before.text.empty() && now.text.size() > before.text.size() &&
                         now.text.starts_with(before.text) && now.slice(0, before.text.size()) == before &&
                         document.characterCount() > 1;
    if (extends) {
        append(document, now, before.text.size(), style);
    } else {
        document.clear();
        append(document, now, 0, style);
    }
    spaceLines(document, style.lineSpacing);
    return extends;
}

} // namespace kestrune
