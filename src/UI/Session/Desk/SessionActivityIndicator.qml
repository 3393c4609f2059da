import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// The session's activity in the toolbar: a spinner and its line in a fixed 148 px, invisible and
// unseen by screen readers while idle, so the items beside it never move.
Item {
    id: indicator

    property string label
    property bool isActive: false

    implicitWidth: 148
    implicitHeight: 22
    opacity: indicator.isActive ? 1 : 0
    Accessible.ignored: !indicator.isActive
    Accessible.role: Accessible.StaticText
    Accessible.name: indicator.isActive ? indicator.label : ""

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 7

        // A turning dotted ring in the accent colour, stepped, so a long turn costs the window a few
        // frames a second.
        SteppedSpinner {
            objectName: "activitySpinner"
            running: indicator.isActive
            tint: Theme.accent
            Accessible.ignored: true
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Label {
            text: indicator.label
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.accent
            opacity: Theme.dark ? 1.0 : 0.9
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.ignored: true
            Layout.fillWidth: true
        }
    }
}
