#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Lays a TextEdit's every paragraph out from the left, character by character in the order the text
// holds them, whatever letters it has: Qt otherwise takes a paragraph's direction from its first
// strong letter, reverses each right-to-left run and mirrors and moves the neutrals between two of
// them, so "cat ב > א" would read "cat א < ב". A line that holds such letters is wrapped in a
// left-to-right override (U+202D … U+202C): its letters keep their shapes, not their reordering. What
// is copied from the text leaves the overrides out. Set `document` to the TextEdit's `textDocument`;
// each new text is laid out so too.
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
    void copyAsGiven(QClipboard::Mode mode);

    QPointer<QQuickTextDocument> document_;
    bool applying_ = false;
    bool watchingClipboard_ = false;
};

} // namespace kestrune
