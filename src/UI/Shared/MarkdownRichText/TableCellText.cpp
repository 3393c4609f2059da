/*
 * Reads a table cell's content out of a QVariant as an InlineContent and gives the forms a text
 * item can draw. The two yes-or-no answers tell which form fits, plain text or HTML, and both are
 * false for a QVariant that holds no content, for which the two strings are empty. No state is
 * kept between calls: html() fills a document of its own, turns it into HTML and drops it.
 */
#include "UI/Shared/MarkdownRichText/TableCellText.hpp"

#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"
#include "UI/Shared/MarkdownRichText/ProseText.hpp"

#include <QTextDocument>

#include <algorithm>

namespace kestrune {

bool TableCellText::drawnAsText(const QVariant& content) {
    const auto shown = content.value<InlineContent>();
    return shown && !InlinePieces::isFlow(content) && !holdsUnbrokenRun(shown->attributed.text);
}

bool TableCellText::plain(const QVariant& content) {
    const auto shown = content.value<InlineContent>();
    return shown && shown->attributed.spans.empty();
}

QString TableCellText::plainText(const QVariant& content) {
    const auto shown = content.value<InlineContent>();
    return shown ? QString::fromStdString(shown->attributed.text) : QString();
}

QString TableCellText::html(const QVariant& content, const QFont& font, const QColor& link,
                            const QColor& codeBackground, Theme* theme, Enums::DetailTextSize textSize,
                            double lineSpacing) {
    const auto shown = content.value<InlineContent>();
    if (!shown)
        return {};
    const AttributedText& text = shown->attributed;
    ProseStyle style{.link = link, .codeBackground = codeBackground, .lineSpacing = lineSpacing};
    // Code spans take extra styling from the theme, looked up only when the text has at least one.
    if (std::any_of(text.spans.begin(), text.spans.end(),
                    [](const TextSpan& span) { return span.style == SpanStyle::code; }))
        styleCodeSpans(style, theme, textSize);
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    // Filled after the default font is set, so the HTML is written with the cell's font.
    fillProse(document, text, {}, style);
    return document.toHtml();
}

} // namespace kestrune
