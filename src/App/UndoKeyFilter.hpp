#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The one owner of Ctrl+Z in its window. Qt's text items claim the key (ShortcutOverride) even with
// nothing to undo, so the filter takes it first, application-wide, before any item sees it, and
// announces `undoRequested` once per press; the handler decides between the focused field's text
// and the last delete.
class UndoKeyFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A QObject for the module's type checks, which know no window types; anything else than a
    // QQuickWindow counts as none.
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)

  public:
    explicit UndoKeyFilter(QObject* parent = nullptr);
    ~UndoKeyFilter() override;

    QObject* window() const { return window_; }
    void setWindow(QObject* window);

  signals:
    void windowChanged();
    void undoRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool belongsToWindow(QObject* object) const;

    QPointer<QQuickWindow> window_;
};

} // namespace kestrune
