/*
 * Keeps a QTextDocument filled from inline content and a set of style properties. Setters store a
 * changed value and call `fill`, which picks the text, refreshes the code looks if they are stale,
 * sets the wrapping and hands over to `fillProse`. Only new content lets `fill` append: a change
 * of piece, style or document has to rewrite everything, as an append leaves the formats already
 * in place alone.
 */
#include "UI/Shared/MarkdownRichText/ProseText.hpp"

#include "RichText/CodeChip.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace kestrune {

ProseText::ProseText(QObject* parent) : QObject(parent) {}

void ProseText::setDocument(QQuickTextDocument* document) {
    if (document == document_) {
        return;
    }
    document_ = document;
    if (document_) {
        // Read-only: an undo history would only keep every fill.
        document_->textDocument()->setUndoRedoEnabled(false);
    }
    // `shown_` may describe the text of the previous document, so this one is filled from the
    // start.
    fill(false);
    emit documentChanged();
}

void ProseText::setContent(const QVariant& content) {
    InlineContent next = content.value<InlineContent>();
    if (next == content_) {
        return;
    }
    content_ = std::move(next);
    fill(true);
    emit contentChanged();
}

void ProseText::setPiece(int piece) {
    if (piece != piece_) {
        piece_ = piece;
        fill(false);
        emit contentChanged();
    }
}

void ProseText::setLinkColour(const QColor& colour) {
    if (colour != style_.link) {
        style_.link = colour;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::setLineSpacing(double spacing) {
    if (spacing != style_.lineSpacing) {
        style_.lineSpacing = spacing;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::setCodeBackground(const QColor& colour) {
    if (colour != style_.codeBackground) {
        style_.codeBackground = colour;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::setTheme(Theme* theme) {
    // With no code shown there is nothing to redraw; the stale flag stays set until a fill meets a
    // code span.
    const auto restyle = [this] {
        codeLooksStale_ = true;
        if (hasCode_) {
            fill(false);
        }
    };
    if (!Theme::follow(theme_, theme, this, restyle)) {
        return;
    }
    codeLooksStale_ = true;
    fill(false);
    emit styleChanged();
}

void ProseText::setTextSize(Enums::DetailTextSize textSize) {
    if (textSize != textSize_) {
        textSize_ = textSize;
        codeLooksStale_ = true;
        fill(false);
        emit styleChanged();
    }
}

void styleCodeSpans(ProseStyle& style, const Theme* theme, Enums::DetailTextSize textSize) {
    if (!theme) {
        style.codeFont = QFont();
        return;
    }
    style.codeFont = Theme::font(TWCodeChip::labelFont(Theme::textSize(textSize)));
    const ColorScheme scheme = theme->dark() ? ColorScheme::dark : ColorScheme::light;
    // The kind's value is the index into `codeLooks`, here and in `styleCode`, so it must stay
    // within the array's three slots.
    for (const CodeChipKind& kind :
         {CodeChipKind::plain(), CodeChipKind::statusLine(), CodeChipKind::file("")}) {
        style.codeLooks[std::size_t(kind.kind)] = {theme->resolve(TWCodeChip::fill(kind, scheme)),
                                                   theme->resolve(TWCodeChip::textColour(kind, scheme))};
    }
}

void ProseText::restyleCode() {
    codeLooksStale_ = false;
    styleCodeSpans(style_, theme_, textSize_);
}

void ProseText::componentComplete() {
    // Until now `building_` made the setters' fills return at once. An object made without
    // `classBegin` fills on each change instead.
    building_ = false;
    fill(false);
}

QString ProseText::codeAt(int position) const {
    if (!document_ || !hasCode_) {
        return {};
    }
    const QTextBlock block = document_->textDocument()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        // Fragment positions count from the document's start, like `position`. A fragment without
        // the property gives an empty string.
        if (it.fragment().contains(position)) {
            return it.fragment().charFormat().property(codeSpanProperty).toString();
        }
    }
    return {};
}

void ProseText::fill(bool keepTail) {
    if (!document_ || building_) {
        return;
    }
    AttributedText now;
    // A negative piece takes the whole line. An index past the end, such as 3 of 3 pieces, leaves
    // `now` empty, which clears the document.
    if (content_ && piece_ < 0) {
        now = content_->attributed;
    } else if (content_ && std::size_t(piece_) < content_->pieces.size()) {
        now = content_->pieceText(content_->pieces[std::size_t(piece_)]);
    }
    const bool hasCode = std::any_of(now.spans.begin(), now.spans.end(),
                                     [](const TextSpan& span) { return span.style == SpanStyle::code; });
    // Most text holds no code: its looks are made when code first shows.
    if (hasCode && codeLooksStale_) {
        restyleCode();
    }
    QTextDocument& document = *document_->textDocument();
    const bool anywhere = holdsUnbrokenRun(now.text);
    // Before the text goes in, which lays it out; the edit's own wrap mode follows the property.
    if (anywhere && document.defaultTextOption().wrapMode() != QTextOption::WrapAnywhere) {
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        document.setDefaultTextOption(option);
    }
    if (anywhere != breaksAnywhere_) {
        breaksAnywhere_ = anywhere;
        emit breaksAnywhereChanged();
    }
    // An empty former text fails the test for extension in `fillProse`, which forces the refill.
    fillProse(document, now, keepTail ? shown_ : AttributedText{}, style_);
    // Moved only after `fillProse` has compared the two; `now` must not be read below.
    shown_ = std::move(now);
    if (hasCode != hasCode_) {
        hasCode_ = hasCode;
        // Emitted last, so a handler that calls `codeAt` finds the new text and flag in place.
        emit hasCodeChanged();
    }
}

} // namespace kestrune
