#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Keeps the blocks of a long text that lie outside the view it scrolls in out of the frame. Every
// glyph of an item in the scene is drawn each frame, clipped or not, so a long answer in a list
// costs each frame in proportion to its whole length; a block whose opacity is zero is skipped by
// the renderer yet keeps its place in the column. Before each frame is synchronised, the column's
// children wholly outside its nearest clipping ancestor (else the window), with a margin, get
// opacity 0 and the others 1: the column's children must leave their own opacity to it.
class OffscreenBlocks : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* column READ column WRITE setColumn NOTIFY columnChanged)

  public:
    explicit OffscreenBlocks(QObject* parent = nullptr);

    QQuickItem* column() const { return column_.data(); }
    void setColumn(QQuickItem* column);

    // Shows the blocks in or near the view and hides the rest.
    void update();

  signals:
    void columnChanged();

  private:
    void watchWindow();

    QPointer<QQuickItem> column_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection frameConnection_;
};

} // namespace kestrune
