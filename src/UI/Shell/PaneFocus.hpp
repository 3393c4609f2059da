#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// F6 and Shift+F6: the keyboard goes from pane to pane of the main window, as in the desktop's own
// applications: the sidebar's list, the session's scrollback, the composer's field, the inspector's
// first control, round again. A pane that does not show is passed over; from outside every pane the
// first (or with Shift, the last) takes it.
class PaneFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The item whose descendants are the panes, found by their names (most are loaded later).
    Q_PROPERTY(QQuickItem* root READ root WRITE setRoot NOTIFY rootChanged)

  public:
    // In the order F6 goes.
    enum Pane { Sidebar, Session, Composer, Inspector };
    Q_ENUM(Pane)

    using QObject::QObject;

    QQuickItem* root() const { return root_; }
    void setRoot(QQuickItem* root);

    // Moves the keyboard to the next pane (`forward`) or the previous one; false when none shows.
    Q_INVOKABLE bool step(bool forward);
    // Moves the keyboard into `pane`; false while it does not show.
    Q_INVOKABLE bool enter(kestrune::PaneFocus::Pane pane);

  signals:
    void rootChanged();

  private:
    QPointer<QQuickItem> root_;
};

} // namespace kestrune
