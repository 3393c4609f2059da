/*
 * Writes a code block's body into a text document, as coloured fragments or as prose with links. A
 * new document, body or theme leads to a complete refill through fill(), which waits until both
 * document and theme are there. The setters fill before they emit, so listeners find the document
 * up to date.
 */
#include "UI/Shared/MarkdownRichText/CodeText.hpp"

#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrune {

namespace {

void fillColoured(QTextDocument& document, const HighlightedCode& code, const Theme& theme) {
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Run offsets count UTF-8 bytes, so the slice is cut from the bytes and converted afterwards;
    // as QString positions they would drift after the first non-ASCII character.
    const auto piece = [&code](std::size_t begin, std::size_t end) {
        return QString::fromUtf8(code.text.data() + begin, qsizetype(end - begin));
    };
    // Text no run covers (untagged code has no runs) keeps the view's colour.
    std::size_t position = 0;
    // Runs must come in order without overlapping, or text is inserted twice. With 10 bytes and
    // runs 2-5 and 5-8 of one colour, the inserts are 0-2 plain, 2-8 coloured and 8-10 plain.
    QTextCharFormat format;
    for (auto run = code.runs.begin(); run != code.runs.end();) {
        if (run->begin > position) {
            // The empty format is passed explicitly, since the cursor would otherwise carry on the
            // colour of the run before.
            cursor.insertText(piece(position, run->begin), QTextCharFormat());
        }
        // Neighbouring runs of one colour go in as one fragment.
        auto last = run;
        while (std::next(last) != code.runs.end() && std::next(last)->begin == last->end &&
               std::next(last)->colour == run->colour) {
            ++last;
        }
        format.setForeground(theme.resolve(run->colour));
        cursor.insertText(piece(run->begin, last->end), format);
        position = last->end;
        run = std::next(last);
    }
    if (position < code.text.size()) {
        cursor.insertText(piece(position, code.text.size()), QTextCharFormat());
    }
    cursor.endEditBlock();
}

} // namespace

void fillCode(QTextDocument& document, const CodeBody& body, const Theme& theme) {
    if (const auto* code = std::get_if<HighlightedCode>(&body)) {
        fillColoured(document, *code, theme);
    } else {
        fillProse(document, std::get<AttributedText>(body), {},
                  ProseStyle{theme.accent(), theme.quaternary()});
    }
}

CodeText::CodeText(QObject* parent) : QObject(parent) {}

void CodeText::setDocument(QQuickTextDocument* document) {
    if (document != document_) {
        document_ = document;
        if (document_) {
            // Read-only: an undo history would only keep every fill.
            document_->textDocument()->setUndoRedoEnabled(false);
        }
        fill();
        emit documentChanged();
    }
}

void CodeText::setBody(const QVariant& body) {
    CodeBody next = body.value<CodeBody>();
    if (next != body_) {
        body_ = std::move(next);
        fill();
        emit bodyChanged();
    }
}

void CodeText::setTheme(Theme* theme) {
    if (!Theme::follow(theme_, theme, this, &CodeText::fill)) {
        return;
    }
    fill();
    emit themeChanged();
}

void CodeText::fill() {
    // QML may set the properties in any order; whichever setter completes the pair does the first
    // fill.
    if (document_ && theme_) {
        fillCode(*document_->textDocument(), body_, *theme_);
    }
}

} // namespace kestrune
