/*
 * Serves a text to a view as one row per chunk of a ChunkedText cut. Each new cut replaces the old
 * one inside a single model reset, so the text, line count and rows change together. A clipboard
 * handler connected at construction then rewrites copies taken from those rows.
 */
#include "TextChunks.hpp"

#include <QGuiApplication>

namespace kestrune {

TextChunks::TextChunks(QObject* parent) : QAbstractListModel(parent) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::changed, this, &TextChunks::copyAsGiven);
    }
}

void TextChunks::setText(const QString& text) {
    if (text != cut_.text) {
        setChunked(ChunkedText::of(text));
    }
}

void TextChunks::setChunked(ChunkedText cut) {
    beginResetModel();
    cut_ = std::move(cut);
    endResetModel();
    emit textChanged();
}

int TextChunks::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cut_.chunks.size());
}

QVariant TextChunks::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cut_.chunks.size()) {
        return {};
    }
    const ChunkedText::Chunk& chunk = cut_.chunks.at(index.row());
    switch (role) {
    case ChunkTextRole:
        return chunk.text;
    case ContinuesRole:
        return chunk.continues;
    default:
        return {};
    }
}

QHash<int, QByteArray> TextChunks::roleNames() const {
    return {{ChunkTextRole, "chunkText"}, {ContinuesRole, "continues"}};
}

// A copy from this text is the text as given: the marks only lay it out.
void TextChunks::copyAsGiven(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Ownership is the whole application's, not this list's, so a copy made in another of its text
    // fields gets this far too; the contains test below leaves it alone unless its stripped text
    // occurs here.
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (!ours || (mode != QClipboard::Clipboard && mode != QClipboard::Selection)) {
        return;
    }
    const QString copied = clipboard->text(mode);
    const QString given = ChunkedText::withoutMarks(copied);
    // Writing the clipboard raises changed again; the second pass finds no marks left to strip, so
    // the handler does not loop.
    if (given != copied && cut_.text.contains(given)) {
        clipboard->setText(given, mode);
    }
}

} // namespace kestrune
