import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.App
import Kestrune.Shared
import Kestrune.Shell

// The main window's content: the sidebar beside the shown session or the welcome screen (under the
// demo banner in demo mode), the start-up card until the app model is ready, the app-wide sheets
// one at a time, the start-up error, and the agent-mode key.
Pane {
    id: root
    objectName: "rootView"
    padding: 0

    // The app model, or a stand-in that implements the root's operations.
    property QtObject app: AppModel
    readonly property RootViewModel model: RootViewModel {
        app: root.app
    }
    // An app-wide sheet or an agent's prompt shows over the window.
    readonly property bool sheetShown: root.model.sheet !== RootViewModel.NoSheet

    // A narrow window gives way from the sides: the sidebar and the inspector shrink to their least
    // widths, then the inspector steps aside (its flag kept) rather than squeeze the session column.
    readonly property real sidebarMinimum: 220
    readonly property real inspectorMinimum: 260
    readonly property real sessionMinimum: 400
    // The sidebar as it stands (it keeps a width the user dragged it to) and the two handles count.
    readonly property bool roomForInspector:
        split.width >= sidebar.width + root.sessionMinimum + root.inspectorMinimum + 2 * root.handleWidth
    readonly property real handleWidth: 2

    // Shows or hides the inspector column while a session is selected.
    function toggleContextInspector() {
        root.model.toggleContextInspector();
    }

    Connections {
        target: AppModel
        function onContextInspectorToggleRequested() {
            root.toggleContextInspector();
        }
    }

    // Shift+Tab (Alt changes nothing) steps the selected session to its next agent mode, over the
    // composer too. It acts only in the main window with nothing over it: a sheet, a menu or a
    // popup keeps the key for its own focus chain.
    Shortcut {
        objectName: "cycleAgentModeShortcut"
        sequences: ["Shift+Tab", "Shift+Backtab", "Alt+Shift+Tab", "Alt+Shift+Backtab"]
        context: Qt.WindowShortcut
        enabled: root.model.hasSelection && root.model.sheet === RootViewModel.NoSheet
        onActivated: root.model.cycleAgentMode()
    }

    // F6 and Shift+F6 move the keyboard from pane to pane: sidebar, session, composer, inspector.
    PaneFocus {
        id: paneFocus
        objectName: "paneFocus"
        root: root
    }
    Shortcut {
        sequence: "F6"
        onActivated: paneFocus.step(true)
    }
    Shortcut {
        sequence: "Shift+F6"
        onActivated: paneFocus.step(false)
    }

    SplitView {
        id: split
        objectName: "rootSplit"
        anchors.fill: parent
        // Side by side, the orientation it has unless told: its type is the style's, resolved at run
        // time, so a binding naming the orientation would run in the interpreter, and the first enum
        // of the Qt namespace read there builds that namespace's whole enum table on the GUI thread.
        // The style's handle reads one; this one draws the same without.
        // Each handle is the split's own item.
        handle: Rectangle {
            implicitWidth: 2 // handleWidth: a handle, made by the split, cannot see this file's ids
            implicitHeight: parent.height
            color: T.SplitHandle.pressed ? parent.palette.dark
                : (enabled && T.SplitHandle.hovered ? parent.palette.midlight : parent.palette.mid)
        }

        DashboardSidebar {
            id: sidebar
            objectName: "dashboardSidebar"
            onSessionEntered: paneFocus.enter(PaneFocus.Composer)
            SplitView.minimumWidth: root.sidebarMinimum
            SplitView.preferredWidth: Math.max(root.sidebarMinimum, Math.min(320, split.width - 560))
            SplitView.maximumWidth: 420
        }

        Item {
            objectName: "detailColumn"
            SplitView.fillWidth: true
            SplitView.minimumWidth: root.sessionMinimum

            // The welcome screen's background reaches up behind the banner.
            AmbientBackground {
                anchors.fill: parent
                visible: !root.model.hasSelection
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // The demo banner moves in from the top edge and fades in; it leaves the same way.
                Item {
                    id: bannerSlot
                    objectName: "demoBannerSlot"

                    property real reveal: 1

                    visible: bannerSlot.reveal > 0
                    clip: true
                    Layout.fillWidth: true
                    Layout.preferredHeight: bannerSlot.reveal * (banner.implicitHeight + 12)

                    states: State {
                        name: "hidden"
                        when: !root.model.isDemoMode
                        PropertyChanges {
                            bannerSlot.reveal: 0
                        }
                    }
                    transitions: Transition {
                        NumberAnimation {
                            property: "reveal"
                            duration: 220
                            easing.type: Easing.OutCubic
                        }
                    }

                    // Built when demo mode first begins rather than with the window, whose first frame
                    // seldom shows it; kept after, so it leaves the way it came.
                    Loader {
                        id: banner
                        objectName: "demoBannerLoader"
                        x: 12
                        y: 8 - (1 - bannerSlot.reveal) * (banner.implicitHeight + 8)
                        width: bannerSlot.width - 24
                        opacity: bannerSlot.reveal
                        active: false
                        // By its file: named here, its types would load with the window.
                        source: "DemoModeBanner.qml"
                    }
                    Connections {
                        target: banner.item
                        function onExitRequested() {
                            root.model.exitDemo()
                        }
                        function onGuideRequested() {
                            root.model.showGuide()
                        }
                    }
                    Binding {
                        target: banner
                        property: "active"
                        value: true
                        when: root.model.isDemoMode
                        restoreMode: Binding.RestoreNone
                    }
                }

                // The shown session whenever one is selected (still loading too), else the welcome screen.
                Item {
                    objectName: "detailContent"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    // Built, its types loaded too, at the first selection rather than with the window,
                    // whose first frame shows no session; kept after, so its state stays across switches.
                    Loader {
                        id: shownSessionLoader
                        objectName: "shownSessionLoader"
                        anchors.fill: parent
                        visible: root.model.hasSelection
                        active: false
                        source: "ShownSessionView.qml"
                    }
                    Binding {
                        target: shownSessionLoader
                        property: "active"
                        value: true
                        when: root.model.hasSelection
                        restoreMode: Binding.RestoreNone
                    }
                    WelcomeDetail {
                        anchors.fill: parent
                        visible: !root.model.hasSelection
                        model: root.model
                        drawsBackground: false
                    }
                }
            }
        }

        // The context inspector: a trailing pane that follows the inspector flag while a session
        // is selected; its close button clears the flag, since a split pane cannot be dragged shut.
        Pane {
            id: inspectorPane
            objectName: "inspectorPane"
            visible: root.model.showsInspector && root.roomForInspector
            padding: 0
            SplitView.minimumWidth: root.inspectorMinimum
            SplitView.preferredWidth: Math.max(root.inspectorMinimum, Math.min(320, split.width - 820))
            SplitView.maximumWidth: 420

            background: Rectangle {
                color: Theme.window
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.hairline
                }
            }

            // The column, its types too, is built when the pane first shows and kept after.
            Loader {
                id: inspectorLoader
                objectName: "inspectorLoader"
                anchors.fill: parent

                function build() {
                    if (inspectorLoader.status === Loader.Null)
                        inspectorLoader.setSource("ContextInspectorColumn.qml", { model: root.model });
                }
            }
            onVisibleChanged: {
                if (inspectorPane.visible)
                    inspectorLoader.build();
            }
            Component.onCompleted: {
                if (inspectorPane.visible)
                    inspectorLoader.build();
            }
        }
    }

    // Over the window until the app model is ready; nothing beneath it is held back.
    Rectangle {
        objectName: "startupCard"
        visible: !root.model.isReady
        anchors.centerIn: parent
        width: startupColumn.implicitWidth + 56
        height: startupColumn.implicitHeight + 56
        radius: 22
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.9)
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline

        // A soft edge that lifts the card off what lies beneath.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -3
            radius: 25
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.3 : 0.07)
        }

        ColumnLayout {
            id: startupColumn
            anchors.centerIn: parent
            spacing: 10

            SteppedSpinner {
                implicitWidth: 28
                implicitHeight: 28
                running: !root.model.isReady
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "Starting Kestrune…"
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }

    // Asks before a link of another scheme opens; every link of the window goes through `Links`.
    // The dialog, its buttons too, is made by its file for the first such link rather than with the
    // window (named here, its types would load with the window), and answers the later ones itself.
    property T.Popup linkConfirmation: null
    Connections {
        target: Links
        enabled: root.linkConfirmation === null
        function onConfirmationRequested(address: string) {
            root.linkConfirmation = Qt.createComponent("../Sheets/LinkConfirmation.qml")
                .createObject(root.Overlay.overlay, { parent: root.Overlay.overlay, address: address }) as T.Popup
            root.linkConfirmation.open()
        }
    }
    // A web link no browser could open is said in the window, its address offered for copying; made
    // like the confirmation, for the first such link.
    property T.Popup browserMissingNotice: null
    Connections {
        target: Links
        enabled: root.browserMissingNotice === null
        function onBrowserMissing(address: string) {
            root.browserMissingNotice = Qt.createComponent("../Sheets/BrowserMissingNotice.qml")
                .createObject(root.Overlay.overlay, { parent: root.Overlay.overlay, address: address }) as T.Popup
            root.browserMissingNotice.open()
        }
    }
    // So is a file written for the user that no application opened, its path and folder offered.
    property T.Popup applicationMissingNotice: null
    Connections {
        target: Links
        enabled: root.applicationMissingNotice === null
        function onApplicationMissing(path: string) {
            root.applicationMissingNotice = Qt.createComponent("../Sheets/ApplicationMissingNotice.qml")
                .createObject(root.Overlay.overlay, { parent: root.Overlay.overlay, path: path }) as T.Popup
            root.applicationMissingNotice.open()
        }
    }

    // The app-wide sheets and dialogs, their types too, are built after the first frame, or at once
    // for a sheet asked for before it; the dialogs then open as the root asks.
    Loader {
        id: sheetsLoader
        objectName: "appSheetsLoader"
        anchors.fill: parent

        function build() {
            if (sheetsLoader.status === Loader.Null)
                sheetsLoader.setSource("AppSheets.qml", { host: root.model });
        }
    }
    // Emitted on this thread as the first frame's scene is prepared: the build runs on the next turn
    // of the event loop, once that frame is on its way.
    Connections {
        target: root.Window.window
        enabled: sheetsLoader.status === Loader.Null
        function onAfterAnimating() {
            sheetsAfterFrame.start();
        }
    }
    Timer {
        id: sheetsAfterFrame
        interval: 0
        onTriggered: sheetsLoader.build()
    }
    Connections {
        target: root.model
        enabled: sheetsLoader.status === Loader.Null
        function onSheetChanged() {
            sheetsLoader.build();
        }
    }
}
