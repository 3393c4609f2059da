pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Shell

// One session of the sidebar: state dot, title (or the rename field), activity line, workspace,
// and at the trailing edge its age, context meter and delete control. Swiping left offers Delete
// (a full swipe deletes); swiping right offers Rename and Archive.
// Built from the template types and plain texts, which the build compiles ahead of time, with the
// style's sizes and swipe transition: the style's own types leave most of a row to the interpreter.
T.SwipeDelegate {
    id: row
    objectName: "sessionRow"

    required property SidebarModel sidebar
    required property int index
    required property string sessionId
    required property string title
    required property string titleText
    required property string titleMark
    required property string activityLine
    required property bool pinned
    required property bool archived
    required property string stateColour
    required property bool showWorkspace
    required property string workspaceLabel
    required property string workspaceHelp
    required property string ageLabel
    required property string ageHelp
    required property bool isRenaming
    required property double contextTokensUsed
    required property double meterWidth
    required property string meterColour
    required property string meterTooltip
    required property string meterValue

    // Reading the count ties the binding to the selection's changes.
    readonly property bool selected: row.sidebar.selection.count > 0 && row.sidebar.selection.contains(row.sessionId)
    // The list has the keyboard and keys move its selection: a selected row wears the focus ring.
    property bool keyboardRing: false
    // A right click is under way: the delegate's click it brings is no click.
    property bool rightPress: false
    // Asks the list for the row's context menu.
    signal menuRequested(real x, real y)
    signal clickedByPointer

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: Math.max(row.implicitBackgroundWidth + row.leftInset + row.rightInset,
        row.implicitContentWidth + row.leftPadding + row.rightPadding)
    implicitHeight: Math.max(row.implicitBackgroundHeight + row.topInset + row.bottomInset,
        row.implicitContentHeight + row.topPadding + row.bottomPadding,
        row.implicitIndicatorHeight + row.topPadding + row.bottomPadding)
    leftPadding: 12
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    swipe.transition: Transition {
        SmoothedAnimation {
            velocity: 3
            easing.type: Easing.InOutCubic
        }
    }
    Accessible.name: row.title

    onClicked: {
        if (row.rightPress)
            return
        row.sidebar.selection.clickWithKeyboardModifiers(row.sessionId)
        row.ListView.view.forceActiveFocus()
        row.clickedByPointer()
    }

    // The delegate counts a right click as a click too, which would select the clicked row alone
    // under a menu that names the whole selection. The handler hears the press before the delegate
    // and the release first; the flag stays until the delegate has had that release.
    Timer {
        id: rightPressEnd
        interval: 0
        onTriggered: row.rightPress = false
    }

    TapHandler {
        id: rightTap
        acceptedButtons: Qt.RightButton
        onPressedChanged: {
            if (rightTap.pressed)
                row.rightPress = true
            else
                rightPressEnd.restart()
        }
        onTapped: (eventPoint) => row.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    // The list reuses rows for other sessions: a row goes back to the pool with its swipe closed,
    // so no other session comes back covered by this one's actions.
    ListView.onPooled: row.swipe.close()

    // The hover tips of the workspace, the age, the meter and the delete control, made when the
    // pointer first comes over the row rather than with every row the list builds; kept after, so
    // a row the list reuses for another session has them too.
    property Item tips: null
    HoverHandler {
        id: pointer
        onHoveredChanged: {
            if (pointer.hovered && row.tips === null)
                row.tips = tipsComponent.createObject(row) as Item
        }
    }

    // The part of the row named `name`, found by name: ids in the content would keep the style from
    // deferring it.
    function part(item: Item, name: string): Item {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === name)
                return child
            const found = row.part(child, name)
            if (found !== null)
                return found
        }
        return null
    }

    Component {
        id: tipsComponent

        Item {
            HoverTip {
                parent: row.part(row.contentItem, "rowWorkspace")
                text: row.workspaceHelp
            }
            HoverTip {
                parent: row.part(row.contentItem, "rowAge")
                text: row.ageHelp
            }
            HoverTip {
                parent: row.part(row.contentItem, "rowMeter")
                text: row.meterTooltip
            }
            HoverTip {
                parent: row.part(row.contentItem, "rowDelete")
                text: "Delete session"
            }
        }
    }

    swipe.onCompleted: {
        if (row.swipe.position < 0) {
            row.sidebar.actions.swipeDelete(row.sessionId)
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            radius: 8
            color: row.selected ? SidebarColours.selectedRow : row.hovered ? SidebarColours.hoveredRow : "transparent"
            // The keyboard's place in the list, while keys move it.
            border.width: 2
            border.color: row.selected && row.keyboardRing ? Theme.focusRing : "transparent"
        }
    }

    swipe.right: Rectangle {
        height: row.height
        width: row.width
        anchors.right: parent.right
        color: Theme.red
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Delete"
            color: "white"
        }
    }

    swipe.left: Row {
        height: row.height
        anchors.left: parent.left
        Rectangle {
            width: 72
            height: parent.height
            color: Theme.accent
            Text {
                anchors.centerIn: parent
                text: "Rename"
                color: "white"
            }
            // Clicks on what a swipe shows reach it through the delegate's attached signal: the
            // delegate keeps every press on them for itself, in case it turns into a swipe.
            T.SwipeDelegate.onClicked: {
                row.swipe.close()
                row.sidebar.beginRename(row.sessionId)
            }
        }
        Rectangle {
            width: 80
            height: parent.height
            color: Theme.orange
            Text {
                anchors.centerIn: parent
                text: row.archived ? "Unarchive" : "Archive"
                color: "white"
            }
            T.SwipeDelegate.onClicked: {
                row.swipe.close()
                row.sidebar.actions.swipeArchive(row.sessionId)
            }
        }
    }

    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            objectName: "stateDot"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 6
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: SidebarColours.state(row.stateColour)
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            RowLayout {
                visible: !row.isRenaming
                spacing: 4
                Layout.fillWidth: true
                Text {
                    objectName: "rowTitle"
                    text: row.titleText
                    font.pixelSize: Theme.body.pixelSize
                    font.family: Theme.body.family
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    // Cut in the middle: titles that begin alike still differ where they end.
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    // Whole pixels: the layout rounds a width down, and a fraction short elides.
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                }
                // Apart from the title, so no eliding takes it.
                Text {
                    objectName: "rowTitleMark"
                    visible: row.titleMark !== ""
                    text: row.titleMark
                    font.pixelSize: Theme.body.pixelSize
                    font.family: Theme.body.family
                    color: Theme.secondary
                    maximumLineCount: 1
                }
                Image {
                    objectName: "pinGlyph"
                    visible: row.pinned
                    source: row.pinned ? SidebarColours.pinSymbol : ""
                    sourceSize.width: 24
                    sourceSize.height: 24
                    Layout.preferredWidth: 11
                    Layout.preferredHeight: 11
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            // The rename field is made while the row is renamed only: a field in every row would
            // weigh on every row the list builds.
            Loader {
                active: row.isRenaming
                visible: active
                Layout.fillWidth: true
                Component.onCompleted: setSource("SessionRenameField.qml", { sidebar: row.sidebar })
            }

            Text {
                objectName: "rowActivity"
                text: row.activityLine
                textFormat: Text.PlainText
                visible: row.activityLine !== ""
                font: Theme.callout
                color: SidebarColours.activityText
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }

            Text {
                objectName: "rowWorkspace"
                visible: row.showWorkspace
                text: row.workspaceLabel
                font: Theme.caption
                color: SidebarColours.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            visible: !row.isRenaming
            spacing: 4
            // Top alone: its cell is as wide as it, and the build cannot compile the joining of two
            // flags, so the binding would read the enums in the interpreter.
            Layout.alignment: Qt.AlignTop

            Text {
                objectName: "rowAge"
                text: row.ageLabel
                font: Theme.caption
                color: SidebarColours.secondaryText
                Layout.alignment: Qt.AlignRight
            }

            ContextUsageMeter {
                objectName: "rowMeter"
                visible: row.contextTokensUsed >= 1
                fillWidth: row.meterWidth
                colour: row.meterColour
                value: row.meterValue
                Layout.alignment: Qt.AlignRight
            }
        }

        // Not a stop of Tab: the keyboard deletes the selected rows with Delete from the list, which
        // is one stop however many rows it shows.
        T.AbstractButton {
            objectName: "rowDelete"
            focusPolicy: Qt.NoFocus
            visible: !row.isRenaming
            implicitWidth: 22
            implicitHeight: 22
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.Button
            Accessible.name: "Delete session"
            onClicked: row.sidebar.actions.deleteRow(row.sessionId)
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    source: SidebarColours.deleteSymbol
                    sourceSize.width: 18
                    sourceSize.height: 18
                }
            }
        }
    }
}
