#include "App/ReadOnlyTextKeys.hpp"

#include <QKeyEvent>

namespace kestrune {

// The override goes to the focused item first; ignored here, it never reaches the text, and the
// shortcut the key belongs to runs.
bool ReadOnlyTextKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->inherits("QQuickTextEdit") ||
        !watched->property("readOnly").toBool()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
        return false;
    }
    event->ignore();
    return true;
}

} // namespace kestrune
