pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Session
import Kestrune.Shared

// The model menu: the models of the server in use in a list that makes rows only for those in view
// (a long list leads with the current and recent models and has a field that narrows it as one
// types), then the reasoning effort and the menu's commands. Opened, it takes the keyboard with the
// current model highlighted: Up and Down move the highlight over every row, Page Up and Page Down a
// page of models, Return or Enter chooses, Escape closes choosing nothing, and typed text narrows.
Popup {
    id: popup

    required property SessionToolbarModel toolbar
    readonly property ModelMenuList models: popup.toolbar.modelMenu
    // The highlighted row: the models first, then the efforts, then the commands; -1 for none.
    property int cursor: -1
    readonly property int effortsFrom: models.count
    readonly property int commandsFrom: popup.effortsFrom + popup.toolbar.efforts.length
    readonly property var commands: {
        const rows = [];
        if (popup.toolbar.showsSwitchToZori)
            rows.push({name: "switchToZori", text: "Switch to Zori (vEZ)…"});
        else
            rows.push({name: "refreshModels", text: "Refresh models"});
        if (popup.toolbar.showsUseOnDeviceModel)
            rows.push({name: "useOnDeviceModel", text: "Use Apple Intelligence"});
        return rows;
    }
    readonly property int rowCount: popup.commandsFrom + popup.commands.length
    readonly property real rowHeight: fixedRowMetrics.implicitHeight
    readonly property real windowWidth: popup.parent && popup.parent.Window.window
        ? popup.parent.Window.width : 1280

    padding: 1
    margins: 0
    focus: true
    width: Math.min(Math.max(320, efforts.implicitWidth + 2), 460, popup.windowWidth)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onAboutToShow: popup.models.open = true
    onOpened: {
        popup.cursor = popup.models.currentRow >= 0 ? popup.models.currentRow : popup.firstChoosable();
        popup.showCursor();
        (popup.models.longList ? filterField : keys).forceActiveFocus();
    }
    onClosed: popup.models.open = false

    Connections {
        target: popup.models
        // A new filter (or list) highlights the first row it leaves.
        function onRowsChanged() {
            if (!popup.opened)
                return;
            popup.cursor = popup.firstChoosable();
            popup.showCursor();
        }
    }

    function choosable(row: int): bool {
        return row >= popup.effortsFrom ? row < popup.rowCount : popup.models.idAt(row) !== "";
    }
    function firstChoosable(): int {
        for (let row = 0; row < popup.rowCount; ++row) {
            if (popup.choosable(row))
                return row;
        }
        return -1;
    }
    // Moves the highlight `step` rows, past those that cannot be chosen, stopping at either end.
    function move(step: int) {
        let row = popup.cursor;
        const direction = step > 0 ? 1 : -1;
        for (let left = Math.abs(step); left > 0;) {
            let next = row + direction;
            while (next >= 0 && next < popup.rowCount && !popup.choosable(next))
                next += direction;
            if (next < 0 || next >= popup.rowCount)
                break;
            row = next;
            // A page moves within the models.
            left = row < popup.effortsFrom ? left - 1 : (Math.abs(step) > 1 ? 0 : left - 1);
        }
        popup.cursor = row;
        popup.showCursor();
    }
    function showCursor() {
        if (popup.cursor >= 0 && popup.cursor < popup.effortsFrom)
            list.positionViewAtIndex(popup.cursor, ListView.Contain);
    }
    function choose(row: int) {
        if (!popup.choosable(row))
            return;
        // Closing takes the model rows back, and with them where the efforts and commands begin:
        // what the row chooses is read before.
        let chosen;
        if (row < popup.effortsFrom) {
            const modelId = popup.models.idAt(row);
            chosen = () => popup.toolbar.chooseModel(modelId);
        } else if (row < popup.commandsFrom) {
            const raw = popup.toolbar.efforts[row - popup.effortsFrom].raw;
            chosen = () => popup.toolbar.chooseEffort(raw);
        } else {
            const command = popup.commands[row - popup.commandsFrom].name;
            chosen = () => popup.toolbar[command]();
        }
        popup.close();
        // A choice rebuilds the face and rows: it lands once the menu has closed on it.
        Qt.callLater(chosen);
    }
    function pressed(event: KeyEvent) {
        const page = Math.max(1, Math.floor(list.height / popup.rowHeight) - 1);
        switch (event.key) {
        case Qt.Key_Up:
            popup.move(-1);
            break;
        case Qt.Key_Down:
            popup.move(1);
            break;
        case Qt.Key_PageUp:
            popup.move(-page);
            break;
        case Qt.Key_PageDown:
            popup.move(page);
            break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            popup.choose(popup.cursor);
            break;
        case Qt.Key_Escape:
            popup.close();
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    background: Rectangle {
        color: popup.palette.base
        border.color: Theme.hairline
        Rectangle {
            z: -1
            x: 1
            y: 1
            width: parent.width
            height: parent.height
            color: popup.palette.shadow
            opacity: 0.2
        }
    }

    // The popup's one child, so it takes the child's size; ids inside stay out of a deferred property.
    FocusScope {
        id: keys
        anchors.fill: parent
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        Keys.onPressed: event => popup.pressed(event)

        MenuItem {
            id: fixedRowMetrics
            visible: false
            text: "M"
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 0

            MenuItem {
                text: popup.toolbar.providerName
                enabled: false
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
            }
            TextField {
                id: filterField
                objectName: "modelFilterField"
                visible: popup.models.longList
                placeholderText: "Type to narrow the models"
                text: popup.models.filterText
                selectByMouse: true
                Layout.fillWidth: true
                Layout.leftMargin: 6
                Layout.rightMargin: 6
                Layout.bottomMargin: 4
                onTextEdited: popup.models.filterText = filterField.text
                Keys.onPressed: event => popup.pressed(event)
            }
            ListView {
                id: list
                objectName: "modelMenuList"
                model: popup.models
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: popup.cursor < popup.effortsFrom ? popup.cursor : -1
                highlightFollowsCurrentItem: false
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Math.min(contentHeight, popup.rowHeight * 2)
                Layout.preferredHeight: Math.min(contentHeight, popup.rowHeight * 12)
                // More models than show: the bar stays in view at rest, so the list reads as longer.
                ScrollBar.vertical: ScrollBar {
                    objectName: "modelMenuScrollBar"
                    policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                delegate: MenuItem {
                    id: row
                    required property int index
                    required property string modelId
                    required property string title
                    required property bool isCurrent
                    required property bool choosable
                    objectName: "modelMenuRow"
                    width: list.width
                    text: row.title
                    enabled: row.choosable
                    checkable: row.choosable
                    checked: row.isCurrent
                    indicator: MenuCheckMark {
                        menuItem: row
                    }
                    // A row that only says why no model is listed offers nothing to choose, and reads
                    // apart in italics.
                    font.italic: !row.choosable
                    focusPolicy: Qt.NoFocus
                    highlighted: popup.cursor === row.index
                    onHoveredChanged: if (row.hovered && row.choosable) popup.cursor = row.index
                    // A click toggles a checkable item; the row, not the click, says what is current.
                    onToggled: row.checked = Qt.binding(() => row.isCurrent)
                    onTriggered: popup.choose(row.index)
                    property bool labelTruncated: false
                    contentItem: Label {
                        leftPadding: row.checkable && row.indicator ? row.indicator.width + row.spacing : 0
                        text: row.text
                        font: row.font
                        // A model's id is cut in its middle; the words saying why none is listed (and
                        // what to do) wrap, so all of them are read.
                        elide: row.choosable ? Text.ElideMiddle : Text.ElideNone
                        wrapMode: row.choosable ? Text.NoWrap : Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                        color: row.highlighted ? row.palette.highlightedText : row.palette.text
                        opacity: row.enabled ? 1 : 0.5
                        onTruncatedChanged: row.labelTruncated = truncated
                    }
                    HoverTip {
                        text: row.labelTruncated ? row.title : ""
                    }
                }
            }
            Label {
                objectName: "modelMenuNoMatch"
                visible: popup.models.filterText !== "" && popup.models.count === 0
                text: "No model matches “" + popup.models.filterText + "”"
                elide: Text.ElideMiddle
                color: Theme.secondary
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.topMargin: 4
                Layout.bottomMargin: 4
            }
            MenuSeparator {
                Layout.fillWidth: true
            }
            ColumnLayout {
                id: efforts
                spacing: 0
                Layout.fillWidth: true
                MenuItem {
                    text: "Reasoning effort"
                    enabled: false
                    focusPolicy: Qt.NoFocus
                    Layout.fillWidth: true
                }
                Repeater {
                    model: popup.toolbar.efforts
                    delegate: MenuItem {
                        id: effortRow
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        text: effortRow.modelData.name
                        checkable: true
                        checked: effortRow.modelData.checked
                        indicator: MenuCheckMark {
                            menuItem: effortRow
                        }
                        focusPolicy: Qt.NoFocus
                        highlighted: popup.cursor === popup.effortsFrom + effortRow.index
                        onHoveredChanged: if (effortRow.hovered) popup.cursor = popup.effortsFrom + effortRow.index
                        onToggled: effortRow.checked = Qt.binding(() => effortRow.modelData.checked)
                        onTriggered: popup.choose(popup.effortsFrom + effortRow.index)
                        HoverTip {
                            text: effortRow.modelData.help
                        }
                    }
                }
            }
            MenuSeparator {
                Layout.fillWidth: true
            }
            Repeater {
                model: popup.commands
                delegate: MenuItem {
                    id: commandRow
                    required property var modelData
                    required property int index
                    objectName: commandRow.modelData.name + "Item"
                    text: commandRow.modelData.text
                    focusPolicy: Qt.NoFocus
                    highlighted: popup.cursor === popup.commandsFrom + commandRow.index
                    Layout.fillWidth: true
                    onHoveredChanged: if (commandRow.hovered) popup.cursor = popup.commandsFrom + commandRow.index
                    onTriggered: popup.choose(popup.commandsFrom + commandRow.index)
                }
            }
        }
    }
}
