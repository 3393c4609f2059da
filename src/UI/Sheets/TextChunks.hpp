#pragma once

#include <QAbstractListModel>
#include <QClipboard>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A text to read cut into chunks of a few dozen lines, so a view lays out only the chunks in view
// however long the text is. Each chunk's lines are laid out from the left, character by character in
// the order the text holds them, whatever letters they have: Qt otherwise takes a line's direction
// from its first strong letter, reverses each right-to-left run and mirrors and moves the neutrals
// between two of them, so "cat ב > א" would read "cat א < ב". A line that holds such letters starts
// with a left-to-right mark and is wrapped in a left-to-right override (U+202D … U+202C): its letters
// keep their shapes, not their reordering. The text never holds these itself (`ShownText` draws them
// as their code points), so what is copied from a chunk leaves them out. A line too long for one
// chunk goes on in the next, which says it `continues` the line.
class TextChunks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The text's lines, counted at its line breaks.
    Q_PROPERTY(int lineCount READ lineCount NOTIFY textChanged)

  public:
    enum Role { ChunkTextRole = Qt::UserRole + 1, ContinuesRole };
    Q_ENUM(Role)

    // At most so many lines, or characters, to a chunk.
    static constexpr int linesPerChunk = 40;
    static constexpr int charactersPerChunk = 4000;

    explicit TextChunks(QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    int lineCount() const { return lineCount_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void textChanged();

  private:
    struct Chunk {
        QString text;
        bool continues = false;
    };

    void copyAsGiven(QClipboard::Mode mode);

    QString text_;
    int lineCount_ = 1;
    QList<Chunk> chunks_;
};

} // namespace kestrune
