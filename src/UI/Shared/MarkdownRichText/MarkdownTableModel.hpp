#pragma once

#include "App/Enums.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

class TableTextMeasure;
class Theme;

// One table of a markdown text: its header cells, its column alignments and mode (fill the width
// below five columns, else scroll sideways), and its body rows as a list model, so a table that
// grows while an answer streams changes its last row only. The rows are the block's own body, shared
// with the parse and the document, not a copy; a row's cells are converted as a view asks for them.
class MarkdownTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the markdown document")

    Q_PROPERTY(int columnCount READ columnCount NOTIFY headersChanged)
    // One InlineContent per column.
    Q_PROPERTY(QVariantList headers READ headers NOTIFY headersChanged)
    // Per column: whether it aligns to the trailing edge (every cell a number or quantity).
    Q_PROPERTY(QVariantList trailing READ trailing NOTIFY alignmentsChanged)
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY headersChanged)
    // Counts every change of the cells, so a binding on `naturalWidths` follows them.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

  public:
    enum Role {
        // One InlineContent per column: the row's cell, or empty past its end.
        CellsRole = Qt::UserRole + 1,
        StripedRole,
        // A rule stands above every row but the first.
        RuleAboveRole,
    };

    explicit MarkdownTableModel(QObject* parent = nullptr);

    void setTable(const TWMarkdownText::Table& table);

    int columnCount() const { return int(headers_.size()); }
    QVariantList headers() const;
    QVariantList trailing() const;
    bool scrolls() const;
    int revision() const { return revision_; }

    // Scroll mode: each column as wide as its widest cell measured in these fonts, at least 88
    // points, at most 360 (a wider text wraps).
    std::vector<double> naturalWidths(const TableTextMeasure& header, const TableTextMeasure& body) const;
    const std::vector<std::string>& headerTexts() const { return headerTexts_; }
    const TWMarkdownText::TableBody& body() const { return body_; }
    // One InlineContent per column: the row's cell, or empty past its end.
    QVariantList cellsAt(std::size_t row) const;
    // The row's cell as an InlineContent, empty past the row's end.
    QVariant cellAt(std::size_t row, std::size_t column) const;
    // The header cell of the column as an InlineContent.
    Q_INVOKABLE QVariant header(int column) const;
    // Put the whole table on the clipboard: as tab-separated text of what its cells show, or as its
    // markdown.
    Q_INVOKABLE void copyAsText() const;
    Q_INVOKABLE void copyAsMarkdown() const;
    Q_INVOKABLE static QColor border(kestrune::Theme* theme);
    Q_INVOKABLE static QColor headerFill(kestrune::Theme* theme);
    Q_INVOKABLE static QColor stripe(kestrune::Theme* theme);
    Q_INVOKABLE static QColor rowRule(kestrune::Theme* theme);
    Q_INVOKABLE static QFont headerFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont bodyFont(kestrune::Enums::DetailTextSize size);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void headersChanged();
    void alignmentsChanged();
    void revisionChanged();

  private:
    std::vector<std::string> headerTexts_;
    std::vector<InlineContent> headers_;
    TWMarkdownText::TableBody body_;
    // The rows the view was told of: the body changes before the view is told of rows added or gone.
    std::size_t rowCount_ = 0;
    std::vector<bool> trailing_;
    int revision_ = 0;
};

} // namespace kestrune
