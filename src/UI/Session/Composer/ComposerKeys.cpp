#include "ComposerKeys.hpp"

namespace kestrune {

ComposerKeyAction composerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool inputMethodComposing) {
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool backwards =
        key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier));
    if (backwards) {
        return control ? ComposerKeyAction::focusPrevious : ComposerKeyAction::swallow;
    }
    // Tab leaves the field as in any other of the window, Ctrl+Tab too (the desktop's key out of a
    // text area): a prompt is no place for a tab character, which a paste still brings.
    if (key == Qt::Key_Tab) {
        return ComposerKeyAction::focusNext;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return ComposerKeyAction::standard;
    }
    // A half-composed word is the input method's until it commits: sending now would lose it or send
    // it unconverted.
    if (inputMethodComposing) {
        return ComposerKeyAction::commitComposition;
    }
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        return ComposerKeyAction::newLine;
    }
    return ComposerKeyAction::submit;
}

ComposerKeys::Action ComposerKeys::action(int key, int modifiers, bool inputMethodComposing) const {
    return static_cast<Action>(
        composerKeyAction(key, Qt::KeyboardModifiers::fromInt(modifiers), inputMethodComposing));
}

} // namespace kestrune
