pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The characters outside ASCII a text to decide on holds, one a line: the character alone, its code
// point and its Unicode name ("Ꞌ U+A78B LATIN CAPITAL LETTER SALTILLO"), then how many more there are.
// Each part is a text of its own, so a right-to-left letter never reorders the line.
ColumnLayout {
    id: list

    // Each {glyph, codePoint, name}, as `charactersOutsideAscii` gives them.
    property var characters: []
    property int more: 0

    visible: characters.length > 0
    spacing: 2
    Layout.fillWidth: true

    Repeater {
        model: list.characters
        RowLayout {
            id: row
            required property var modelData
            objectName: "namedCharacter"
            spacing: 8
            Layout.fillWidth: true

            Text {
                objectName: "glyph"
                text: row.modelData.glyph
                textFormat: Text.PlainText
                font: Theme.calloutMono
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                Layout.preferredWidth: 24
            }
            Text {
                objectName: "characterName"
                text: row.modelData.codePoint + " " + row.modelData.name
                textFormat: Text.PlainText
                font: Theme.captionMono
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.preferredWidth: 0
            }
        }
    }

    Text {
        objectName: "moreCharacters"
        visible: list.more > 0
        text: list.more === 1 ? "and 1 more character outside ASCII" : "and " + list.more + " more characters outside ASCII"
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondary
        Layout.fillWidth: true
    }
}
