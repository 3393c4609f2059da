import QtQuick
import Kestrune.Shared

// A rule across the width, 8 points clear above and below.
Item {
    objectName: "divider"
    implicitHeight: 17

    Rectangle {
        y: 8
        width: parent.width
        height: 1
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
    }
}
