pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Session

// The shown session's toolbar under the menu bar: the title (its rename field while renaming) and
// the activity at the leading end; the model and effort, mode and text-size menus, stop, Quick Ask
// and the inspector toggle at the trailing end. What it shows and does is its view model's.
ToolBar {
    id: bar
    objectName: "sessionToolbar"

    // The session screen, whose rename state the title follows; null while none is made.
    property SessionScreenModel screen
    readonly property SessionToolbarModel toolbar: toolbarModel
    // The place of the Quick Ask button, between stop and the inspector; the shell puts it there.
    readonly property alias quickAskSlot: quickAskSlot

    SessionToolbarModel {
        id: toolbarModel
        app: AppModel
    }

    background: Rectangle {
        color: Theme.window
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.hairline
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 2

        // The model's face is as wide as its text up to `modelMost`; a longer id is cut in its middle,
        // down to `modelLeast` in a narrow column, before anything else gives way.
        readonly property real modelMost: 240
        readonly property real modelLeast: Math.min(modelMenu.implicitWidth, 96)
        readonly property real titleLeast: titleButton.visible ? Math.min(Math.ceil(titleButton.implicitWidth), 150)
                                                               : titleField.Layout.minimumWidth
        // The trailing controls but the model, with the spacing around them.
        readonly property real fixedControlsWidth: (modeMenu.visible ? modeMenu.implicitWidth : 0)
            + (sizeMenu.visible ? sizeMenu.implicitWidth : 0) + stopButton.implicitWidth + quickAskSlot.implicitWidth
            + inspectorButton.implicitWidth + 8 * row.spacing
        readonly property real modelWidth: Math.max(row.modelLeast, Math.min(modelMenu.implicitWidth, row.modelMost,
            row.width - row.titleLeast - (toolbarModel.isRunning ? 22 : 0) - row.fixedControlsWidth))
        // The trailing controls keep their widths; the title, then the activity, have what is left.
        readonly property real controlsWidth: row.modelWidth + row.fixedControlsWidth
        // In a column too narrow for all of them, even with the model cut to its least, the text size
        // menu, then the mode menu, give way (both have their keys and menu bar items); the title at
        // its least, the spinner, the model, stop, Quick Ask and the inspector toggle always stay.
        readonly property int folded: toolbarModel.foldedSecondaryControls(row.width,
            row.titleLeast + (toolbarModel.isRunning ? 22 : 0) + row.modelLeast + stopButton.implicitWidth
            + quickAskSlot.implicitWidth + inspectorButton.implicitWidth + 8 * row.spacing,
            [sizeMenu.implicitWidth, modeMenu.implicitWidth])
        readonly property real titleWidth: titleButton.visible ? Math.min(Math.ceil(titleButton.implicitWidth), 380)
                                                               : titleField.Layout.preferredWidth

        SessionTitleButton {
            id: titleButton
            visible: !(bar.screen?.isRenamingTitle ?? false)
            toolbar: toolbarModel
            onRenameRequested: bar.screen?.beginRename()
            // It gives up width first when the column is narrow, down to a few words.
            Layout.fillWidth: true
            Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), 150)
            Layout.maximumWidth: Math.min(Math.ceil(implicitWidth), 380)
        }

        TextField {
            id: titleField
            objectName: "sessionTitleField"
            visible: bar.screen?.isRenamingTitle ?? false
            placeholderText: "Session title"
            text: bar.screen?.titleDraft ?? ""
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.DemiBold
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            Layout.maximumWidth: 420
            Layout.preferredWidth: 320
            onTextEdited: if (bar.screen) bar.screen.titleDraft = titleField.text
            onAccepted: bar.screen?.commitRename()
            Keys.onEscapePressed: bar.screen?.cancelRename()
            // The field takes the keyboard when a rename begins and leaves it on commit or cancel.
            readonly property bool wantsFocus: bar.screen?.titleFieldFocused ?? false
            onWantsFocusChanged: if (titleField.wantsFocus) titleField.forceActiveFocus()
        }

        SessionActivityIndicator {
            objectName: "tw.activity"
            label: toolbarModel.activityLabel
            isActive: toolbarModel.isRunning
            // Its width goes first in a narrow column, before the title or the menus, down to the
            // spinner alone while a turn runs and to nothing while idle.
            clip: true
            Layout.preferredWidth: Math.max(isActive ? 22 : 0,
                                            Math.min(implicitWidth, row.width - row.controlsWidth - row.titleWidth))
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }

        ModelMenuButton {
            id: modelMenu
            objectName: "tw.model"
            toolbar: toolbarModel
            maximumWidth: row.modelWidth
        }

        ToolbarValueMenu {
            id: modeMenu
            objectName: "tw.mode"
            visible: row.folded < 2
            text: toolbarModel.modeTitle
            help: toolbarModel.modeHelp
            accessibleName: toolbarModel.modeAccessibleName

            MenuItem {
                id: modeTop
                visible: false
                enabled: false
                height: 0
            }
            MenuSeparator {}
            MenuItem {
                text: "Cycle mode (Shift+Tab)"
                onTriggered: toolbarModel.cycleMode()
            }

            Instantiator {
                model: toolbarModel.modes
                delegate: MenuItem {
                    id: modeItem
                    required property var modelData
                    text: modelData.name
                    checkable: true
                    checked: modelData.checked
                    indicator: MenuCheckMark {
                        menuItem: modeItem
                    }
                    onToggled: checked = Qt.binding(() => modeItem.modelData.checked)
                    HoverTip {
                        text: modeItem.modelData.help
                    }
                    onTriggered: Qt.callLater(toolbarModel.chooseMode, modelData.raw)
                }
                onObjectAdded: (index, item) => modeMenu.insertAfter(modeTop, index, item as Item)
                onObjectRemoved: (index, item) => modeMenu.menu.removeItem(item as Item)
            }
        }

        ToolbarValueMenu {
            id: sizeMenu
            objectName: "tw.textSize"
            visible: row.folded < 1
            text: toolbarModel.textSizeTitle
            help: toolbarModel.textSizeHelp
            accessibleName: toolbarModel.textSizeAccessibleName

            MenuItem {
                id: sizeTop
                visible: false
                enabled: false
                height: 0
            }

            Instantiator {
                model: toolbarModel.textSizes
                delegate: MenuItem {
                    id: sizeItem
                    required property var modelData
                    text: modelData.name
                    checkable: true
                    checked: modelData.checked
                    indicator: MenuCheckMark {
                        menuItem: sizeItem
                    }
                    onToggled: checked = Qt.binding(() => sizeItem.modelData.checked)
                    onTriggered: Qt.callLater(toolbarModel.chooseTextSize, modelData.size)
                }
                onObjectAdded: (index, item) => sizeMenu.insertAfter(sizeTop, index, item as Item)
                onObjectRemoved: (index, item) => sizeMenu.menu.removeItem(item as Item)
            }
        }

        // Ctrl+. belongs to the menu bar's Stop Turn: shown here, registered there, so it acts once.
        ToolButton {
            id: stopButton
            objectName: "tw.stop"
            padding: 6
            enabled: toolbarModel.isRunning
            focusPolicy: Qt.TabFocus
            icon.source: Symbol.url("stop.fill", Theme.red)
            icon.color: "transparent"
            icon.width: 15
            icon.height: 15
            opacity: enabled ? 1 : 0.4
            display: AbstractButton.IconOnly
            text: "Stop"
            Accessible.name: "Stop current turn"
            onClicked: toolbarModel.stop()
            HoverTip {
                text: "Stop the current turn (Ctrl+.)"
            }
        }

        Item {
            id: quickAskSlot
            objectName: "tw.quickAsk"
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }

        ToolButton {
            id: inspectorButton
            objectName: "tw.inspector"
            padding: 6
            checkable: true
            checked: toolbarModel.inspectorShown
            focusPolicy: Qt.TabFocus
            icon.source: Symbol.url("sidebar.trailing", Theme.primary)
            icon.color: "transparent"
            icon.width: 16
            icon.height: 16
            display: AbstractButton.IconOnly
            text: "Context"
            Accessible.name: "Context inspector"
            Accessible.description: toolbarModel.inspectorAccessibleValue
            onToggled: toolbarModel.setInspectorShown(checked)
            HoverTip {
                text: "Show or hide Context inspector (Ctrl+Alt+0)"
            }
        }
    }
}
