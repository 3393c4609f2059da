import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// Text to read, never interpreted: monospaced and selectable, scrolling once it passes
// `maximumHeight`, padded on the quaternary fill. An empty text leaves an empty box.
Rectangle {
    id: box

    property string text
    property real maximumHeight: 220
    readonly property alias scrollable: scroll.scrollable

    Layout.fillWidth: true
    implicitHeight: scroll.height + 24
    radius: 12
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)

    Flickable {
        id: scroll

        readonly property bool scrollable: contentHeight > height

        x: 12
        y: 12
        width: box.width - 24
        height: Math.min(box.maximumHeight, textEdit.implicitHeight)
        contentWidth: width
        contentHeight: textEdit.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroll.scrollable ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        TextEdit {
            id: textEdit
            objectName: "boxText"
            width: scroll.width - 10
            text: box.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            // Words stay whole; only a word wider than the box breaks.
            wrapMode: TextEdit.Wrap
            font: Theme.calloutMono
            color: Theme.primary
            selectionColor: Theme.accent
            selectedTextColor: "white"
        }
    }
}
