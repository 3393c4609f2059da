import QtQuick
import Kestrune.Shared

// What the reader shows of a file it cannot show: a note and the file's name.
Column {
    property string name

    objectName: "unavailable"
    topPadding: Math.max(0, (height - implicitHeight) / 2)
    spacing: 8

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 48
        height: 48
        sourceSize.width: 96
        sourceSize.height: 96
        source: Symbol.url("doc", Theme.tertiary)
    }
    Text {
        objectName: "unavailableTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Can't preview this file"
        font: Theme.title3
        color: Theme.primary
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.name
        font: Theme.callout
        color: Theme.secondary
    }
}
