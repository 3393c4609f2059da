#pragma once

#include "App/Enums.hpp"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class Theme;

// A table cell as a text item draws it (`Text { textFormat: Text.RichText }`): the HTML of the
// document a `ProseEdit` fills for the same content and style, so a cell looks the same whether it is
// drawn as text or, while the pointer is over it, as a selectable text; a cell without inline markup
// is drawn as its plain text, which spares the document and the HTML.
class TableCellText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    // Whether the cell can be drawn as text: not a flow of chips or formulas, and no run long enough
    // to want breaking anywhere (which a text item's HTML cannot ask for).
    Q_INVOKABLE static bool drawnAsText(const QVariant& content);
    // Whether the cell has no inline markup, so plain text draws it as its document would.
    Q_INVOKABLE static bool plain(const QVariant& content);
    Q_INVOKABLE static QString plainText(const QVariant& content);
    Q_INVOKABLE static QString html(const QVariant& content, const QFont& font, const QColor& link,
                                    const QColor& codeBackground, kestrune::Theme* theme,
                                    kestrune::Enums::DetailTextSize textSize, double lineSpacing);
};

} // namespace kestrune
