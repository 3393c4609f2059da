/*
 * Converts inline source into shared content and answers QML's questions about it. Short text is
 * converted at once and long text is wrapped as plain prose. isFlow() tells a view whether it
 * needs separate pieces, and pieces() lists them with their indexes.
 */
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"

#include "RichText/CodeChip.hpp"
#include "Support/Text.hpp"

#include <QVariantMap>

#include <algorithm>

namespace kestrune {

InlineContent inlineContentOnTheSpot(std::string_view source) {
    // The limit counts graphemes, not bytes, and a text of exactly that length is still converted
    // here.
    if (graphemeCount(source) <= TWRichInline::onTheSpotLimit) {
        return inlineContentInFull(source);
    }
    auto content = std::make_shared<RichInlineContent>();
    content->attributed = AttributedText::plain(std::string(source));
    // Marked as prose, so isFlow() answers false for it without looking at pieces.
    content->body = TWRichInline::Body::prose;
    return content;
}

InlineContent inlineContentInFull(std::string_view source) {
    return std::make_shared<const RichInlineContent>(TWRichInline::makeContent(source));
}

bool InlinePieces::isFlow(const QVariant& content) {
    const auto inlineContent = content.value<InlineContent>();
    // A variant holding another type yields a null pointer, which counts as no flow.
    if (!inlineContent || inlineContent->body != TWRichInline::Body::flow) {
        return false;
    }
    const std::string& text = inlineContent->attributed.text;
    return std::any_of(
        inlineContent->pieces.begin(), inlineContent->pieces.end(), [&](const RichInlinePiece& piece) {
            // Pieces are byte ranges with an exclusive end: one from 4 to 12 gives substr(4, 8).
            // Code counts only when its text classifies as a file.
            return piece.kind == TWInlineRun::Kind::math ||
                   (piece.kind == TWInlineRun::Kind::code &&
                    codeChipKind(std::string_view(text).substr(piece.begin, piece.end - piece.begin)).kind ==
                        CodeChipKind::Kind::file);
        });
}

QVariantList InlinePieces::pieces(const QVariant& content) {
    QVariantList pieces;
    const auto inlineContent = content.value<InlineContent>();
    if (!inlineContent) {
        return pieces;
    }
    for (std::size_t i = 0; i < inlineContent->pieces.size(); ++i) {
        const RichInlinePiece& piece = inlineContent->pieces[i];
        // Kinds other than code and math are reported as text.
        const char* kind = piece.kind == TWInlineRun::Kind::code   ? "code"
                           : piece.kind == TWInlineRun::Kind::math ? "math"
                                                                   : "text";
        const std::string& text = inlineContent->attributed.text;
        pieces.append(
            QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                        {QStringLiteral("piece"), int(i)},
                        {QStringLiteral("text"),
                         QString::fromUtf8(text.data() + piece.begin, qsizetype(piece.end - piece.begin))}});
    }
    return pieces;
}

} // namespace kestrune
