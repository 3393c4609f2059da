#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What a key pressed in the composer's field does.
enum class ComposerKeyAction {
    // Not ours: the field's own handling (or the window's shortcuts) decides.
    standard,
    // Return: the prompt goes.
    submit,
    // Shift, Control or Alt with Return: a line break at the caret.
    newLine,
    // Return while an input method composes: the input method commits its word; nothing is sent.
    commitComposition,
    // Shift+Tab: neither the text nor the focus moves; the window's shortcut on it still runs.
    swallow,
    // Tab and Ctrl+Tab: the focus moves on to the window's next control.
    focusNext,
    // Ctrl+Shift+Tab: the focus moves back to the previous control.
    focusPrevious,
};

ComposerKeyAction composerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool inputMethodComposing);

// The key table for the field's `Keys.onPressed`.
class ComposerKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    enum Action { Standard, Submit, NewLine, CommitComposition, Swallow, FocusNext, FocusPrevious };
    Q_ENUM(Action)

    using QObject::QObject;
    Q_INVOKABLE Action action(int key, int modifiers, bool inputMethodComposing) const;
};

} // namespace kestrune
