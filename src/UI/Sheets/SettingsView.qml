pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The settings window's content: a scrolling column of section cards. Appearance, text size and the
// terminal tools bind to the app model; every other rule is `SettingsViewModel`'s. The window calls
// `model.appear()` each time it is shown and `model.windowClosed()` as it closes.
ScrollView {
    id: view
    objectName: "settingsView"

    property QtObject app: AppModel
    readonly property SettingsViewModel model: SettingsViewModel {
        app: view.app
    }

    // A text field on the design system's field background.
    component Field: TextField {
        id: field
        font: Theme.callout
        color: Theme.primary
        placeholderTextColor: Theme.tertiary
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        background: FieldBackground {
            radius: 8
            focused: field.activeFocus
        }
    }

    component Caption: Text {
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        // Wrapped at the column's width from the start, so its height is known before the column
        // lays it out: a height that changes while a column inside another is laying it out is lost.
        width: parent ? parent.width : 0
    }

    component Segment: Button {
        id: segment
        required property int value
        required property int count
        property int picked
        signal pick(int value)

        checkable: true
        checked: segment.picked === segment.value
        focusPolicy: Qt.StrongFocus
        font: Theme.callout
        // Equal segments: the row shares its width out from equal preferred widths.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        onClicked: segment.pick(segment.value)
        Keys.onLeftPressed: segment.pick(Math.max(0, segment.value - 1))
        Keys.onRightPressed: segment.pick(Math.min(segment.count - 1, segment.value + 1))
        contentItem: Text {
            text: segment.text
            font: segment.font
            color: segment.checked ? "white" : Theme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 7
            color: segment.checked ? Theme.accent
                : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, segment.hovered ? 0.08 : 0.04)
            border.width: segment.visualFocus ? 2 : Theme.hairlineWidth
            border.color: segment.visualFocus ? Theme.focusRing : Theme.hairline
        }
    }

    readonly property ButtonGroup appearanceGroup: ButtonGroup {}
    readonly property ButtonGroup providerGroup: ButtonGroup {}

    contentWidth: availableWidth
    clip: true
    // Shown while sections are out of view, not only while the view moves.
    ScrollBar.vertical.objectName: "settingsScrollBar"
    ScrollBar.vertical.policy: view.contentHeight > view.availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    Rectangle {
        parent: view
        z: -1
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        width: view.availableWidth - 40
        x: 20
        spacing: 18

        Item {
            implicitHeight: 2
        }

        SettingsSection {
            title: "Appearance"
            objectName: "appearanceSection"

            SettingsRow {
                label: "Appearance"
            }
            RowLayout {
                id: appearancePicker
                spacing: 4
                Layout.fillWidth: true

                function pick(value: int) {
                    AppModel.appearance = value;
                    (appearanceRepeater.itemAt(value) as Item).forceActiveFocus(Qt.TabFocusReason);
                }

                Repeater {
                    id: appearanceRepeater
                    model: ["System", "Light", "Dark"]
                    delegate: Segment {
                        required property string modelData
                        required property int index
                        objectName: "appearance" + modelData
                        text: modelData
                        value: index
                        count: 3
                        picked: AppModel.appearance
                        ButtonGroup.group: view.appearanceGroup
                        onPick: value => appearancePicker.pick(value)
                    }
                }
            }
            Caption {
                objectName: "appearanceCaption"
                text: view.model.appearanceCaption
            }
            SettingsRow {
                label: "Chat text size"
                GlassComboBox {
                    objectName: "textSizePicker"
                    model: ["Small", "Medium", "Large", "Extra Large"]
                    currentIndex: AppModel.detailTextSize
                    implicitWidth: 160
                    onActivated: index => AppModel.detailTextSize = index
                }
            }
            Caption {
                text: "Scales scrollback and the message field in the session detail view. Also available from View → Text Size and the session toolbar."
            }
        }

        SettingsSection {
            title: "Account"
            objectName: "accountSection"

            SettingsRow {
                label: "Status"
                value: view.model.statusText
                valueColor: view.model.statusTone === "orange" ? Theme.orange : Theme.secondary
                SteppedSpinner {
                    visible: view.model.refreshingToken
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                }
            }
            SettingsRow {
                visible: view.model.signedIn
                label: "Account"
                value: view.model.accountLine
                selectable: true
            }
            SettingsRow {
                visible: view.model.signedIn
                label: "Method"
                value: view.model.methodText
            }
            SettingsRow {
                visible: view.model.showAccessToken
                label: "Access token"
                value: view.model.accessTokenText
                valueFont: Theme.callout
                SteppedSpinner {
                    visible: view.model.refreshingToken
                    running: visible
                    implicitWidth: 14
                    implicitHeight: 14
                }
            }
            // One's own server in use: which one, and that it needs nobody signed in.
            Caption {
                objectName: "ownServerAccountCaption"
                visible: text !== ""
                text: view.model.ownServerAccountText
            }
            Caption {
                visible: !view.model.signedIn && !view.model.ownServerInUse
                text: "Sign in with your vEZ account to use models and coding credits."
            }
            RowLayout {
                spacing: 8
                SheetButton {
                    objectName: "signOutButton"
                    visible: view.model.signedIn
                    text: "Sign out"
                    symbol: "rectangle.portrait.and.arrow.right"
                    destructive: true
                    help: "Signs out of vEZ and clears saved session credentials on this computer"
                    onClicked: view.model.signOut()
                }
                SheetButton {
                    objectName: "signInButton"
                    visible: !view.model.signedIn
                    text: "Sign in with browser…"
                    symbol: "safari"
                    prominent: !view.model.ownServerInUse
                    help: view.model.signInHelp
                    onClicked: view.model.signIn()
                }
                SheetButton {
                    objectName: "apiKeyButton"
                    text: "Enter API key…"
                    symbol: "key.fill"
                    help: "Optional: use an vEZ API key instead of browser sign-in"
                    onClicked: view.model.enterAPIKey()
                }
            }
        }

        SettingsSection {
            title: "Intelligence"
            objectName: "intelligenceSection"

            RowLayout {
                objectName: "demoRow"
                visible: AppModel.isDemoMode
                spacing: 10
                Layout.fillWidth: true
                GlassGlyph {
                    systemName: "theatermasks.fill"
                    tint: Theme.orange
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        text: "Demo mode on"
                        font.family: Theme.body.family
                        font.pixelSize: Theme.body.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Caption {
                        text: view.model.demoCaption
                    }
                }
                SheetButton {
                    objectName: "exitDemoButton"
                    text: "Exit demo"
                    prominent: true
                    onClicked: view.model.exitDemoMode()
                }
            }
            ColumnLayout {
                visible: view.model.onDeviceSystem
                spacing: 8
                Layout.fillWidth: true
                Text {
                    text: "Provider"
                    font: Theme.body
                    color: Theme.primary
                }
                Repeater {
                    model: ["Zori Build (vEZ)", "Apple Intelligence"]
                    delegate: RadioButton {
                        id: radio
                        required property string modelData
                        required property int index
                        objectName: "provider" + radio.index
                        text: radio.modelData
                        font: Theme.body
                        enabled: !AppModel.isDemoMode
                        checked: view.model.providerIndex === radio.index
                        focusPolicy: Qt.StrongFocus
                        ButtonGroup.group: view.providerGroup
                        onClicked: view.model.chooseProvider(radio.index)
                        Keys.onUpPressed: view.model.chooseProvider(0)
                        Keys.onDownPressed: view.model.chooseProvider(1)
                    }
                }
                SettingsRow {
                    label: "Apple Intelligence"
                    value: view.model.supportWord
                    valueColor: view.model.supportTone === "orange" ? Theme.orange : Theme.secondary
                }
                Caption {
                    visible: text !== ""
                    text: view.model.supportDetail
                }
                Caption {
                    visible: view.model.showAppleNotes
                    text: "Images: paste or attach screenshots in the composer — Apple Intelligence can see them (Private Cloud Compute)."
                }
                Caption {
                    visible: view.model.showAppleNotes
                    text: "Vodidiz / video / Zori credits are unavailable on this path — switch to Zori for those."
                }
                RowLayout {
                    spacing: 8
                    SheetButton {
                        objectName: "openSystemSettingsButton"
                        visible: view.model.showOpenSystemSettings
                        text: "Open system settings…"
                        onClicked: view.model.openSystemSettings()
                    }
                    SheetButton {
                        objectName: "recheckButton"
                        text: "Recheck availability"
                        onClicked: view.model.recheckAvailability()
                    }
                }
                Caption {
                    text: "Privacy: Apple Intelligence uses on‑device processing and Private Cloud Compute. No vEZ account is required. Zori path uses your vEZ session and coding credits."
                }
            }
            Caption {
                objectName: "providerCaption"
                visible: !view.model.onDeviceSystem
                text: view.model.providerCaption
            }
            SheetButton {
                objectName: "tryDemoButton"
                visible: !AppModel.isDemoMode
                text: "Try demo mode"
                onClicked: view.model.enterDemoMode()
            }
        }

        SettingsSection {
            title: "Models"
            objectName: "modelsSection"

            ColumnLayout {
                visible: view.model.showAppleModelsNote
                spacing: 2
                Text {
                    text: "Apple Intelligence"
                    font.family: Theme.body.family
                    font.pixelSize: Theme.body.pixelSize
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                Caption {
                    text: "On‑device + Private Cloud Compute. Screenshots & images supported."
                }
            }
            ColumnLayout {
                visible: !view.model.showAppleModelsNote
                spacing: 10
                Layout.fillWidth: true
                SettingsRow {
                    visible: view.model.modelTitles.length > 0
                    label: "Default model"
                    GlassComboBox {
                        objectName: "modelPicker"
                        model: view.model.modelTitles
                        currentIndex: view.model.modelIndex
                        // A model the own server's list lacks is not sent: the picker asks for one.
                        displayText: view.model.needsModelPick ? "Pick a model"
                            : currentIndex >= 0 ? currentText : view.model.defaultModel
                        implicitWidth: 240
                        onActivated: index => view.model.chooseModel(index)
                    }
                }
                Caption {
                    objectName: "modelPickCaption"
                    visible: text !== ""
                    text: view.model.modelPickText
                    color: Theme.orange
                }
                // Typed only while no list is known (a server that lists nothing, or has not answered).
                SettingsRow {
                    visible: view.model.modelTitles.length === 0
                    label: "Default model"
                    Field {
                        objectName: "defaultModelField"
                        text: view.model.defaultModel
                        placeholderText: "Model name, as the server knows it"
                        implicitWidth: 240
                        onTextEdited: view.model.setDefaultModelText(text)
                        onEditingFinished: view.model.commitDefaultModel()
                    }
                }
                // One's own server that listed nothing, or gave no list: what it said, what to do.
                Caption {
                    objectName: "modelListingCaption"
                    visible: text !== ""
                    text: view.model.modelListingText
                    color: Theme.orange
                }
                SettingsRow {
                    label: "API base URL"
                    Field {
                        objectName: "baseURLField"
                        // A password in the URL is masked: neither shown nor copied.
                        text: view.model.shownBaseURL
                        implicitWidth: 260
                        onTextEdited: view.model.shownBaseURL = text
                        onEditingFinished: view.model.commitBaseURL()
                    }
                    SheetButton {
                        objectName: "checkBaseURLButton"
                        text: "Check"
                        help: "Ask the server where its chat completions answer"
                        onClicked: view.model.checkBaseURL()
                    }
                }
                Caption {
                    objectName: "baseURLCaption"
                    text: view.model.baseURLCaption
                }
                // What the check (or the first request) found at the base, in orange when nothing was.
                RowLayout {
                    visible: view.model.endpointText !== ""
                    spacing: 6
                    Layout.fillWidth: true
                    SheetSpinner {
                        visible: view.model.checkingEndpoint
                        Layout.alignment: Qt.AlignTop
                    }
                    Caption {
                        objectName: "endpointCaption"
                        text: view.model.endpointText
                        color: view.model.endpointTone === "orange" ? Theme.orange : Theme.secondary
                    }
                }
                SignInQuestion {
                    settings: view.model
                }
                SheetButton {
                    objectName: "useBetterBaseURLButton"
                    visible: view.model.betterBaseURL !== ""
                    text: "Use " + view.model.betterBaseURL
                    help: "Store this URL as the API base URL"
                    onClicked: view.model.useBetterBaseURL()
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    SheetSpinner {
                        visible: view.model.askingModels
                        Layout.alignment: Qt.AlignTop
                    }
                    Caption {
                        objectName: "modelsCaption"
                        text: view.model.modelsCaption
                    }
                }
                SheetButton {
                    objectName: "refreshModelsButton"
                    text: "Refresh model list"
                    onClicked: view.model.refreshModelList()
                }
            }
        }

        SettingsSection {
            title: "Permissions"
            objectName: "permissionsSection"

            SettingsRow {
                label: "Default permission mode"
                GlassComboBox {
                    objectName: "permissionPicker"
                    model: ["Ask", "Always approve", "Auto"]
                    currentIndex: view.model.permissionMode
                    // The stored "always allow all" outranks every mode while it holds.
                    displayText: view.model.allowsAllTools ? "Allow all" : currentText
                    implicitWidth: 180
                    onActivated: index => view.model.permissionMode = index
                }
            }
            Caption {
                objectName: "permissionCaption"
                text: view.model.permissionCaption
            }
            Text {
                text: "Stored permissions"
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
                Layout.topMargin: 4
            }
            Caption {
                objectName: "noStoredGrants"
                visible: view.model.storedGrants.length === 0
                text: "None. Your “Always allow” answers are listed here, and can be removed."
            }
            // However many answers were kept, only the rows in view are made.
            RowsInView {
                id: grants
                objectName: "storedGrants"
                Layout.fillWidth: true
                Layout.preferredHeight: grants.implicitHeight
                visible: grants.count > 0
                spacing: 8
                model: view.model.storedGrants
                delegate: RowLayout {
                    id: grantRow
                    required property var modelData
                    required property int index
                    objectName: "storedGrant" + index
                    spacing: 10
                    width: grants.rowWidth
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Text {
                            text: grantRow.modelData.title
                            textFormat: Text.PlainText
                            font: Theme.body
                            color: Theme.primary
                            elide: Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                        Caption {
                            text: grantRow.modelData.detail
                        }
                    }
                    SheetButton {
                        objectName: "removeGrant" + grantRow.index
                        text: "Remove"
                        help: "Ask again before this runs"
                        Accessible.name: "Remove " + grantRow.modelData.title
                        onClicked: view.model.removeGrant(grantRow.index)
                    }
                }
            }
        }

        SettingsSection {
            title: "Build"
            objectName: "buildSection"

            SettingsRow {
                label: "Channel"
                value: "Direct"
            }
            Caption {
                text: "Full access · Direct download"
            }
            Caption {
                font: Theme.caption2
                color: Theme.tertiary
                text: "This is the direct download build. It runs without a sandbox: the agent's tools reach every file your account can."
            }
        }

        SettingsSection {
            title: "Terminal tools"
            objectName: "terminalSection"

            GlassSwitch {
                objectName: "terminalSwitch"
                text: "Terminal tools (full access)"
                checked: AppModel.shellToolsEnabled
                onToggled: AppModel.shellToolsEnabled = checked
            }
            Caption {
                objectName: "terminalCaption"
                text: view.model.terminalCaption
            }
            Caption {
                objectName: "terminalStatus"
                text: view.model.terminalStatus
            }
        }

        SettingsSection {
            title: "Paths"
            objectName: "pathsSection"

            SettingsRow {
                label: "Zori home"
                value: view.model.zoriHome
                valueFont: Theme.caption
                selectable: true
            }
            SettingsRow {
                label: "config.toml"
                value: view.model.configPath
                valueFont: Theme.caption
                selectable: true
            }
        }

        SettingsSection {
            title: "About"
            objectName: "aboutSection"

            SettingsRow {
                label: "App"
                value: "Kestrune"
            }
            SettingsRow {
                label: "Version"
                value: view.model.versionText
            }
            SettingsRow {
                label: "Company"
                value: "Orrisfield LLC"
            }
            SettingsRow {
                label: "Platform"
                value: view.model.platformText
            }
            SettingsRow {
                visible: view.model.showProviderRow
                label: "Provider"
                value: view.model.providerText
            }
            SettingsRow {
                label: "Design"
                value: "Qt Quick"
            }
            SettingsRow {
                label: "Active scheme"
                value: view.model.activeScheme
            }
            Caption {
                text: "Kestrune runs Zori agents in a native Qt Quick window."
            }
        }

        Item {
            implicitHeight: 6
        }
    }
}
