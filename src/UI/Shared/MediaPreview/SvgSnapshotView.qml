import QtQuick
import Kestrune.Shared

// SVG source shown as a picture.
Item {
    id: view

    property string svgSource

    Text {
        anchors.centerIn: parent
        text: "SVG"
        font: Theme.caption
        color: Theme.secondary
    }
}
