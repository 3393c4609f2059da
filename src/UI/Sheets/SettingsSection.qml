import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One section of the settings window: its plain header above a rounded card that stacks its rows.
ColumnLayout {
    id: section

    property string title
    default property alias content: rows.data

    spacing: 6
    Layout.fillWidth: true

    Text {
        text: section.title
        font: Theme.headline
        color: Theme.secondary
        Layout.leftMargin: 4
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight + 28
        radius: 12
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.06 : 0.035)
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline

        ColumnLayout {
            id: rows
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
        }
    }
}
