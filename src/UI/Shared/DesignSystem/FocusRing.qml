import QtQuick
import Kestrune.Shared

// The keyboard's mark on a control drawn without a background of its own: set as its background and
// shown while the control has focus from the keyboard, so that Tab never lands on an unseen control.
Rectangle {
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    radius: Math.min(width, height) / 2
}
