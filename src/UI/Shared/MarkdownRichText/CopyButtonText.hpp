#pragma once

#include "RichText/CodeBlock.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What a code block's copy button says and how strongly it shows, as the rich text engine decides.
class CopyButtonText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    Q_INVOKABLE static QString label(bool didCopy) {
        return QString::fromStdString(TWCopyableCodeBlock::copyLabel(didCopy));
    }
    Q_INVOKABLE static QString help(bool enabled) {
        return QString::fromStdString(TWCopyableCodeBlock::copyHelpText(enabled));
    }
    Q_INVOKABLE static double opacity(bool enabled) {
        return TWCopyableCodeBlock::copyButtonOpacity(enabled);
    }
};

} // namespace kestrune
