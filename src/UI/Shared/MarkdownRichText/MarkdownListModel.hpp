#pragma once

#include "RichText/MarkdownBlock.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The items of one markdown list as a list model, one row per item, so a list that grows while an
// answer streams changes only the item that grew and the view keeps the rows it drew for the rest.
class MarkdownListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the markdown document")

  public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        IndentRole,
        // Counted 1, 2, 3 in the order of the items, whatever the source wrote.
        NumberRole,
        TaskRole,
        CheckedRole,
        // The item's rich inline content (an InlineContent).
        InlineRole,
        // The formula of an item drawn as display math; empty for text.
        DisplayMathRole,
    };

    explicit MarkdownListModel(QObject* parent = nullptr);

    void setItems(const std::vector<TWMarkdownText::MDListItem>& items);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    struct Item {
        TWMarkdownText::MDListItem source;
        InlineContent shown;
        QString displayMath;
    };

    static Item makeItem(const TWMarkdownText::MDListItem& source);
    static QList<int> changedRoles(const TWMarkdownText::MDListItem& before,
                                   const TWMarkdownText::MDListItem& after);

    std::vector<Item> items_;
};

} // namespace kestrune
