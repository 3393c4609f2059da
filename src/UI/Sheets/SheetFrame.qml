import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A sheet's card: the ambient background behind a rounded card that stacks the sheet's content.
// Return and Escape are the frame's keys, taken through its focus scope so that no window shortcut
// sees them: Return accepts while `acceptable`, Escape cancels only where the sheet is `cancellable`.
// A sheet emits `finished` once it is done; the window's sheet host then closes its dialog.
FocusScope {
    id: frame

    property bool acceptable: false
    property bool cancellable: false
    property alias spacing: column.spacing
    default property alias content: column.data

    signal accepted
    signal cancelled
    signal finished

    implicitWidth: column.implicitWidth + 2 * (20 + 28)
    implicitHeight: column.implicitHeight + 2 * (20 + 28)

    Keys.onReturnPressed: event => {
        event.accepted = frame.acceptable
        if (frame.acceptable)
            frame.accepted()
    }
    Keys.onEnterPressed: event => {
        event.accepted = frame.acceptable
        if (frame.acceptable)
            frame.accepted()
    }
    Keys.onEscapePressed: event => {
        event.accepted = frame.cancellable
        if (frame.cancellable)
            frame.cancelled()
    }

    AmbientBackground {
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 20
        radius: 24
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, Theme.dark ? 0.72 : 0.78)
        border.width: 0.5
        border.color: Theme.hairline

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 28
            spacing: 16
        }
    }
}
