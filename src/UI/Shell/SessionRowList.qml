pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.App

// The sessions as plain rows: title, then workspace folder and activity.
ListView {
    id: list
    objectName: "sessionRows"
    clip: true
    model: AppModel.rows
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    FontMetrics {
        id: metrics
    }

    delegate: ItemDelegate {
        id: row
        objectName: "sessionRow"
        required property int index
        required property string id
        required property string title
        required property string cwd
        required property string activityLine
        width: ListView.view.width
        height: metrics.height * 2 + 16
        highlighted: AppModel.selectedSessionId === row.id
        onClicked: AppModel.selectSession(row.id)

        contentItem: Column {
            spacing: 2
            Label {
                width: parent.width
                text: row.title
                elide: Text.ElideRight
                font.weight: Font.DemiBold
            }
            Label {
                width: parent.width
                text: row.activityLine === "" ? row.cwd : row.cwd + " · " + row.activityLine
                elide: Text.ElideMiddle
                opacity: 0.6
            }
        }
    }

    Label {
        anchors.centerIn: parent
        visible: list.count === 0
        text: "No sessions yet"
        opacity: 0.6
    }
}
