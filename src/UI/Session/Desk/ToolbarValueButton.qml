import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// The face of a toolbar pull-down: a short text with a chevron, at its own width up to
// `maximumWidth` (a layout never stretches it). A longer text is cut in its middle, so both ends of
// an id stay readable; the hover tip (`help`) then says it whole. What it opens is the caller's.
ToolButton {
    id: button

    property string help
    property string accessibleName
    property real maximumWidth: Infinity
    // Whether the face cut its text (kept by the label: no id may stand inside the content item).
    property bool elided: false

    Layout.fillWidth: false
    Layout.preferredWidth: Math.min(implicitWidth, maximumWidth)
    leftPadding: 8
    rightPadding: 6
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: button.accessibleName

    contentItem: RowLayout {
        spacing: 4
        Label {
            text: button.text
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.Medium
            color: Theme.primary
            maximumLineCount: 1
            elide: Text.ElideMiddle
            Layout.fillWidth: true
            onTruncatedChanged: button.elided = truncated
        }
        Image {
            source: Symbol.url("chevron.down", Theme.secondary)
            sourceSize.width: 9
            sourceSize.height: 9
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
        }
    }

    HoverTip {
        text: button.help
    }
}
