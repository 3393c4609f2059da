import QtQuick
import Kestrune.Shared

// A symbol in a 22-point frame: the tint when one is given, else the accent colour when on (the
// filled variant), else the primary text colour.
Item {
    id: glyph

    property string systemName
    property bool isOn: false
    // Transparent means no tint.
    property color tint: "transparent"
    readonly property color foreground: glyph.tint.a > 0 ? glyph.tint
        : glyph.isOn ? Theme.accent
        : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.85)

    implicitWidth: 22
    implicitHeight: 22

    Image {
        objectName: "glyphImage"
        anchors.centerIn: parent
        width: 14
        height: 14
        sourceSize.width: 28
        sourceSize.height: 28
        source: Symbol.url(glyph.systemName + (glyph.isOn ? ".fill" : ""), glyph.foreground)
    }
}
