#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kestrune {

// Lays out at once what would wait for the next frame. Columns, rows and flows place their children
// when the window polishes, before it draws; a list view reads a delegate's height as soon as it made
// it, and took every freshly made card as nearly empty: it made cards to fill its whole view and cache
// with them, laid them out, then let most of them go again, and did that again whenever the view
// moved. Settling a delegate as it is completed gives the list its true height the first time.
class PendingLayouts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    // Lays out every shown column, row, flow and layout under `root`, innermost first, so each
    // takes the sizes its children have settled to.
    Q_INVOKABLE static void settle(QQuickItem* root);
};

} // namespace kestrune
