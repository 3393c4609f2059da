import QtQuick
import Kestrune.Shared

// A count in a capsule; `footer` is the larger of the two prominences.
Rectangle {
    id: badge

    property int count: 0
    property bool footer: false

    implicitWidth: Math.max(badge.footer ? 20 : 18, label.implicitWidth + 2 * (badge.footer ? 8 : 6))
    implicitHeight: Math.max(badge.footer ? 20 : 18, label.implicitHeight + 2 * (badge.footer ? 3 : 2))
    radius: height / 2
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.08)
    Accessible.ignored: true

    Text {
        id: label
        objectName: "countText"
        anchors.centerIn: parent
        text: badge.count.toString()
        font.family: "DejaVu Sans"
        font.pixelSize: badge.footer ? 11 : 10
        font.weight: Font.DemiBold
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.78 : 0.72)
        maximumLineCount: 1
    }
}
