import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// One group of the inspector's form: a small header, the rows on a rounded card, an optional
// footer under it.
ColumnLayout {
    id: section

    property string header
    property string footer
    default property alias rows: card.data

    spacing: 6

    Label {
        text: section.header
        font.family: Theme.caption.family
        font.pointSize: Theme.caption.pointSize
        font.weight: Font.DemiBold
        color: Theme.secondary
        Layout.leftMargin: 10
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 20
        radius: 10
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.72)
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline

        ColumnLayout {
            id: card
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 8
        }
    }

    Label {
        visible: section.footer !== ""
        text: section.footer
        font: Theme.caption2
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
    }
}
