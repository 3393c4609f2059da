#pragma once

#include "App/ChunkedText.hpp"

#include <QAbstractListModel>
#include <QClipboard>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A text cut into chunks (`ChunkedText`) as a list a view shows, making a text item only for each
// chunk in view. What is copied from a chunk leaves out the marks that lay it out.
class TextChunks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The text's lines, counted at its line breaks.
    Q_PROPERTY(int lineCount READ lineCount NOTIFY textChanged)

  public:
    enum Role { ChunkTextRole = Qt::UserRole + 1, ContinuesRole };
    Q_ENUM(Role)

    static constexpr int linesPerChunk = ChunkedText::linesPerChunk;
    static constexpr int charactersPerChunk = ChunkedText::charactersPerChunk;

    explicit TextChunks(QObject* parent = nullptr);

    const QString& text() const { return cut_.text; }
    // Cuts the text here: a long one is better cut elsewhere and given by `setChunked`.
    void setText(const QString& text);
    void setChunked(ChunkedText cut);
    int lineCount() const { return cut_.lineCount; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void textChanged();

  private:
    void copyAsGiven(QClipboard::Mode mode);

    ChunkedText cut_;
};

} // namespace kestrune
