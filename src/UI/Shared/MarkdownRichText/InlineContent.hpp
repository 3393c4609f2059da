#pragma once

#include "RichText/RichInline.hpp"

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string_view>

namespace kestrune {

// A line of rich inline text as the rich text engine made it, shared by the document that holds it
// and the views that draw it (never copied into a delegate).
using InlineContent = std::shared_ptr<const RichInlineContent>;

// Made while a view is built: converted up to 4000 characters; a longer text stays as written (one
// plain run, no chips) until its conversion off the GUI thread lands.
InlineContent inlineContentOnTheSpot(std::string_view source);
// Converted whatever its length: the work done on the workers.
InlineContent inlineContentInFull(std::string_view source);

// What QML needs of a line: whether it is a flow of pieces, and the pieces.
class InlinePieces : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    // Math or a file name's code among the runs: the line is drawn as a flow of prose, chips and
    // math. Other code is drawn inside the one text, so it wraps with the words around it; a formula
    // or a file chip's badge cannot be.
    Q_INVOKABLE static bool isFlow(const QVariant& content);
    // One entry per piece: `kind` ("text", "code" or "math"), `piece` (its index) and `text` (a
    // chip's code or a formula's source).
    Q_INVOKABLE static QVariantList pieces(const QVariant& content);
};

} // namespace kestrune

Q_DECLARE_METATYPE(kestrune::InlineContent)
