import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Inspector

// How much of the model's context window the session fills: "~12.5k / 128k" over a bar whose fill
// turns orange from 55 per cent and red from 80.
ColumnLayout {
    id: meter
    objectName: "inspectorContextMeter"

    // Tokens counted in the context, and the model whose window is the whole.
    property real used
    property string modelId
    readonly property alias reading: reading

    spacing: 5
    Layout.fillWidth: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Context used"
    Accessible.description: reading.accessibleValue

    ContextMeterReading {
        id: reading
        used: meter.used
        modelId: meter.modelId
    }

    RowLayout {
        Layout.fillWidth: true
        Accessible.ignored: true

        Label {
            text: "Context"
            font: Theme.caption
            color: Theme.secondary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Label {
            objectName: "contextMeterValue"
            text: reading.valueText
            font.family: Theme.caption.family
            font.pointSize: Theme.caption.pointSize
            font.weight: Font.Medium
            color: Theme.primary
        }
    }

    Item {
        id: bar
        Layout.fillWidth: true
        implicitHeight: 5
        Accessible.ignored: true

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
        }
        Rectangle {
            objectName: "contextMeterFill"
            width: reading.fillWidth(bar.width)
            height: parent.height
            radius: height / 2
            readonly property color base: reading.tint === "red" ? Theme.red
                : reading.tint === "orange" ? Theme.orange : Theme.secondary
            color: Qt.rgba(base.r, base.g, base.b, reading.tint === "secondary" ? 0.75 : 0.9)
        }
    }
}
