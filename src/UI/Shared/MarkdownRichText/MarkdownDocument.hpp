#pragma once

#include "RichText/BackgroundBlockParse.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "UI/Shared/MarkdownRichText/CopyConfirmation.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

class Clock;
class Executor;

// The blocks of one markdown text as a list model, one row per block, for views that draw each
// block by its kind. Long texts are parsed on the background executor; a new text changes the model
// by block identity: rows before the first changed block stay, a row whose block kept its identity
// (a growing paragraph, the open fence) gets one dataChanged, the rest are removed and inserted.
// There is never a reset, so while an answer streams only its open block's row changes.
class MarkdownDocument : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view models that own a text")

    Q_PROPERTY(bool streaming READ streaming NOTIFY streamingChanged)

  public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdentityRole,
        TextRole,
        LevelRole,
        LanguageRole,
        CodeRole,
        FenceViewRole,
        FenceTitleRole,
        PlaceholderRole,
        OrderedRole,
        ItemsRole,
        HeadersRole,
        RowsRole,
        UrlRole,
        OpenRole,
        // A code block's copy button says "Copied".
        CopiedRole,
    };
    Q_ENUM(Role)

    MarkdownDocument(Executor& background, Executor& main, Clock& clock, QObject* parent = nullptr);

    // Main thread. `streaming` marks the last block as open (fences stay plain, empty ones a placeholder).
    void setSource(std::string source, bool streaming);
    const std::string& source() const { return source_; }
    bool streaming() const { return streaming_; }

    // Puts a code block's text on the clipboard as it is written (blank lines included) and shows
    // "Copied" on its button until 1.6 s after the last click.
    Q_INVOKABLE void copyCode(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void streamingChanged();

  private:
    struct Row {
        TWMarkdownText::MDBlock block;
        std::string identity;
        bool open = false;
        bool operator==(const Row&) const = default;
    };

    void refresh();
    void copiedChanged(const std::string& identity);
    void apply(std::vector<Row> rows);

    std::string source_;
    bool streaming_ = false;
    std::vector<Row> rows_;
    BackgroundBlockParse parse_;
    CopyConfirmation copies_;
};

} // namespace kestrune
