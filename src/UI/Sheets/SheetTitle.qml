import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A sheet's title: an optional symbol before the text, title 2 in semibold.
RowLayout {
    id: title

    property string text
    property string symbol

    spacing: 8

    Image {
        visible: title.symbol !== ""
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
        sourceSize.width: 40
        sourceSize.height: 40
        source: title.symbol !== "" ? Symbol.url(title.symbol, Theme.primary) : ""
    }

    Text {
        objectName: "sheetTitle"
        text: title.text
        color: Theme.primary
        font.family: Theme.title2.family
        font.pixelSize: Theme.title2.pixelSize
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        wrapMode: Text.Wrap
    }
}
