#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class MarkdownDocument;

// Keeps the blocks of a long text that lie outside the view it scrolls in out of the frame, and out
// of memory when they lie far from it. Every glyph of an item in the scene is drawn each frame,
// clipped or not, so a long answer in a list costs each frame in proportion to its whole length; a
// block whose opacity is zero is skipped by the renderer yet keeps its place in the column. Before
// each frame is synchronised, the column's children wholly outside its nearest clipping ancestor
// (else the window), with a margin, get opacity 0 and the others 1: the column's children must
// leave their own opacity to it. A block farther still is parked in the document (its text items
// go, a placeholder of its height stays) and made again as it comes near; a parked block whose
// height was taken at another width or text size is made again (a few a frame) and parked anew.
// It paces the document too: rows a streaming text holds back are admitted after each frame's
// synchronisation. It gives the document the measure its estimated heights are taken at, and tells it
// whether the view may see its rows change: not while a block's delegate is still being made (a
// list makes its cards a piece at a time) nor once the list has let the view go; a change the
// document held meanwhile is made after the next frame that finds the view settled.
class OffscreenBlocks : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* column READ column WRITE setColumn NOTIFY columnChanged)
    // The document whose rows the repeater's delegates draw; none: blocks are hidden, never parked.
    Q_PROPERTY(kestrune::MarkdownDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QQuickItem* repeater READ repeater WRITE setRepeater NOTIFY repeaterChanged)
    // The chat text size the blocks are drawn at.
    Q_PROPERTY(int textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)

  public:
    explicit OffscreenBlocks(QObject* parent = nullptr);
    ~OffscreenBlocks() override;

    QQuickItem* column() const { return column_.data(); }
    void setColumn(QQuickItem* column);
    MarkdownDocument* document() const;
    void setDocument(MarkdownDocument* document);
    QQuickItem* repeater() const { return repeater_.data(); }
    void setRepeater(QQuickItem* repeater);
    int textSize() const { return textSize_; }
    void setTextSize(int textSize);

    // Shows the blocks in or near the view and hides the rest; parks those far from it.
    void update();
    // Every row of the document has its delegate made, and the view is still its list's and in its
    // window.
    bool settled() const;
    // Asks the window for a frame: the document holds a change until a frame finds the view settled.
    void frameWanted();

  signals:
    void columnChanged();
    void documentChanged();
    void repeaterChanged();
    void textSizeChanged();

  private slots:
    void itemMade() { ++made_; }
    void itemLetGo(int, QQuickItem* item) {
        // A delegate still being made is let go without ever having been counted.
        if (item)
            --made_;
    }

  private:
    void watchWindow();
    // Makes the document's frame pacer this, while the column is in a window or has left one.
    void pace();
    // Asks the window for a frame and admits the document's held rows after it.
    void admitAfterNextFrame();

    QPointer<QQuickItem> column_;
    QPointer<QObject> document_;
    QPointer<QQuickItem> repeater_;
    int textSize_ = -1;
    // The repeater's delegates made (a delegate being made is not yet counted); counted again from
    // the repeater's items when it differs from the repeater's count.
    mutable int made_ = 0;
    // The column was in a window and is in none now: a list lets a card go by taking it out of the
    // scene before deleting it, its contexts already cleared, so no block may be made in it any more.
    bool leftWindow_ = false;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection admitConnection_;
};

} // namespace kestrune
