#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Lays a TextEdit's every paragraph out from the left, whatever letters it starts with: Qt otherwise
// takes a paragraph's direction from its first strong letter, so a line that begins in Hebrew would
// read from the right, its shell words in another order than the shell's. Set `document` to the
// TextEdit's `textDocument`; each new text is laid out so too.
class LeftToRightText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)

  public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);

  signals:
    void documentChanged();

  private:
    void layOutFromTheLeft();

    QPointer<QQuickTextDocument> document_;
    bool applying_ = false;
};

} // namespace kestrune
