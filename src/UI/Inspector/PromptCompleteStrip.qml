import QtQuick
import Kestrune.Shared

// Says that the agent finished the prompt, and whether the next queued prompt starts now (with its
// preview, cut to 220 points). Its host decides when it shows.
Item {
    id: strip
    objectName: "promptCompleteStrip"

    property bool hasNextInQueue: false
    // Shown only with `hasNextInQueue`; empty for none.
    property string nextPreview

    readonly property bool showsPreview: strip.hasNextInQueue && strip.nextPreview !== ""
    readonly property string title: strip.hasNextInQueue ? "Prompt complete · next" : "Prompt complete"
    readonly property string tooltip: strip.hasNextInQueue ? "Prompt complete — starting next queued prompt"
                                                           : "Prompt complete — ready for your next message"

    implicitWidth: capsule.width
    implicitHeight: capsule.height
    Accessible.role: Accessible.StaticText
    Accessible.name: strip.hasNextInQueue ? "Prompt complete, starting next queued prompt" : "Prompt complete"

    Rectangle {
        id: capsule
        objectName: "promptCompleteCapsule"
        width: row.implicitWidth + 20
        height: row.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.16)

        Row {
            id: row
            x: 10
            y: 6
            spacing: 6
            Image {
                objectName: "promptCompleteSymbol"
                readonly property string name: strip.hasNextInQueue ? "arrow.triangle.2.circlepath"
                                                                    : "checkmark.circle.fill"
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                sourceSize.width: 22
                sourceSize.height: 22
                source: Symbol.url(name, Theme.green)
            }
            Text {
                objectName: "promptCompleteTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: strip.title
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                objectName: "promptCompletePreview"
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.showsPreview
                width: Math.min(implicitWidth, 220)
                text: strip.nextPreview
                font: Theme.caption2
                color: Theme.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        HoverTip { text: strip.tooltip }
    }
}
