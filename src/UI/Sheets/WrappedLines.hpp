#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Where a TextEdit's text goes on past the box's edge: the top of every drawn line that continues
// the line above it instead of starting one of the text's own lines. Text to run is read line by
// line, so a wrap must not pass for a line break, nor a line break for a wrap; the box marks these
// lines. Set `document` to the TextEdit's `textDocument` and the view's span of it; `tops` are those
// in view, following each new layout and each scroll, so a text of thousands of wrapped lines makes
// a mark only for the few that show.
class WrappedLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(qreal viewTop MEMBER viewTop_ WRITE setViewTop NOTIFY viewChanged)
    Q_PROPERTY(qreal viewHeight MEMBER viewHeight_ WRITE setViewHeight NOTIFY viewChanged)
    Q_PROPERTY(QList<qreal> tops READ tops NOTIFY topsChanged)

  public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    void setViewTop(qreal top);
    void setViewHeight(qreal height);
    const QList<qreal>& tops() const { return shown_; }

  signals:
    void documentChanged();
    void viewChanged();
    void topsChanged();

  private:
    void measure();
    void showInView();

    QPointer<QQuickTextDocument> document_;
    qreal viewTop_ = 0;
    qreal viewHeight_ = 0;
    // Every continuation line's top, in the order of the text: ascending.
    QList<qreal> all_;
    QList<qreal> shown_;
};

} // namespace kestrune
