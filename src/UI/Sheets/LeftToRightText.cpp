#include "LeftToRightText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrune {

namespace {

constexpr QChar leftToRightOverride(0x202D);
constexpr QChar popDirectionalFormatting(0x202C);

// Whether the bidi algorithm would move anything in the line: a right-to-left letter reverses its
// run and pulls the neutrals between two of them along, mirrored; Arabic digits act as such letters
// on the neutrals around them.
bool movesUnderBidi(const QString& line) {
    for (const QChar c : line) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN) {
            return true;
        }
    }
    return false;
}

QString withoutOverrides(QString text) {
    return text.remove(leftToRightOverride).remove(popDirectionalFormatting);
}

} // namespace

void LeftToRightText::setDocument(QQuickTextDocument* document) {
    if (document_ == document) {
        return;
    }
    if (document_ && document_->textDocument()) {
        document_->textDocument()->disconnect(this);
    }
    document_ = document;
    if (document_ && document_->textDocument()) {
        connect(document_->textDocument(), &QTextDocument::contentsChanged, this,
                &LeftToRightText::layOutFromTheLeft);
        layOutFromTheLeft();
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !watchingClipboard_) {
        watchingClipboard_ = true;
        connect(clipboard, &QClipboard::changed, this, &LeftToRightText::copyAsGiven);
    }
    emit documentChanged();
}

void LeftToRightText::layOutFromTheLeft() {
    QTextDocument* text = document_ ? document_->textDocument() : nullptr;
    // Setting a block's direction or overriding it changes the document's contents too.
    if (!text || applying_) {
        return;
    }
    applying_ = true;
    // The alignment too: a TextEdit whose text starts with a right-to-left letter turns its left
    // alignment into a right one, which only an absolute one set on the paragraph overrides.
    constexpr Qt::Alignment fromTheLeft = Qt::AlignLeft | Qt::AlignAbsolute;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().layoutDirection() != Qt::LeftToRight ||
            block.blockFormat().alignment() != fromTheLeft) {
            QTextBlockFormat format;
            format.setLayoutDirection(Qt::LeftToRight);
            format.setAlignment(fromTheLeft);
            QTextCursor(block).mergeBlockFormat(format);
        }
        // The text never holds the override itself (`ShownText` draws it as its code point): one at
        // the start is ours.
        const QString line = block.text();
        if (!line.startsWith(leftToRightOverride) && movesUnderBidi(line)) {
            QTextCursor cursor(block);
            cursor.insertText(QString(leftToRightOverride));
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.insertText(QString(popDirectionalFormatting));
        }
    }
    applying_ = false;
}

// A copy from this text is the text as given: the overrides only lay it out.
void LeftToRightText::copyAsGiven(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QTextDocument* text = document_ ? document_->textDocument() : nullptr;
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (!text || !ours || (mode != QClipboard::Clipboard && mode != QClipboard::Selection)) {
        return;
    }
    const QString copied = clipboard->text(mode);
    if (withoutOverrides(copied) != copied && text->toPlainText().contains(copied)) {
        clipboard->setText(withoutOverrides(copied), mode);
    }
}

} // namespace kestrune
