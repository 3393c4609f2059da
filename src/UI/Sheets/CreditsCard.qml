import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The credits sheet's card: its content padded 16 on a rounded fill across the full width.
Rectangle {
    id: card

    default property alias content: column.data
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, 0.45 * Theme.quaternary.a)

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
    }
}
