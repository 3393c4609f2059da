import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The sign-in sheet: how the user works (demo mode, the browser sign-in, a model server of one's own,
// the on-device model, an API key, or offline). Its state and rules are `AuthSheetModel`; the own
// server's base URL, model and "Check" are the settings' own (`SettingsViewModel`, saved where the
// settings save them). This lays it out. Escape is "Continue offline"; Return does nothing here.
SheetFrame {
    id: sheet
    objectName: "authSheet"

    // The app model, or a stand-in that implements the sheet's operations.
    property QtObject app: AppModel
    readonly property AuthSheetModel model: AuthSheetModel {
        app: sheet.app
    }

    // A text field of the own server's group.
    component OwnServerField: TextField {
        id: field
        font: Theme.callout
        color: Theme.primary
        placeholderTextColor: Theme.tertiary
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        background: FieldBackground {
            radius: 10
            focused: field.activeFocus
        }
    }

    // The Models settings, for the own server's group: made when the group first opens.
    property SettingsViewModel server: null
    property bool showOwnServer: false

    function openOwnServer() {
        if (sheet.server === null) {
            sheet.server = ownServerSettings.createObject(sheet, {app: sheet.app})
            // The key in the field is what "Check" and the model list ask with, before it is saved.
            sheet.server.typedKey = Qt.binding(() => sheet.model.apiKey)
        }
        sheet.server.appear()
        // The vEZ service's own URL is no server of one's own: the field starts empty then.
        if (!sheet.server.ownServer)
            sheet.server.baseURL = ""
        sheet.showOwnServer = true
    }

    Component {
        id: ownServerSettings
        SettingsViewModel {
            ownServerOnly: true
        }
    }

    cancellable: true
    spacing: 18
    implicitWidth: 560
    onCancelled: sheet.model.continueOffline()
    Component.onCompleted: sheet.model.appear()

    Connections {
        target: sheet.model
        function onFinished() {
            sheet.finished()
        }
    }

    Text {
        text: "How do you want to work?"
        font.family: Theme.title2.family
        font.pixelSize: Theme.title2.pixelSize
        font.weight: Font.DemiBold
        color: Theme.primary
        Layout.fillWidth: true
    }

    Text {
        text: sheet.model.subtitle
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ChoiceCard {
        objectName: "demoCard"
        symbol: "theatermasks.fill"
        iconColour: Theme.orange
        prominent: true
        tint: Theme.orange
        title: "Try demo mode — no account"
        subtitle: "Full UI tour · plans · subagents · scripted replies"
        badge: "Recommended"
        badgeFilled: true
        badgeColour: Theme.orange
        help: "Explore Kestrune offline with a pre-seeded multi-session showcase. No live model calls."
        onClicked: sheet.model.enterDemoMode()
    }

    ChoiceCard {
        objectName: "signInCard"
        symbol: "safari"
        busy: sheet.model.isSigningIn
        enabled: !sheet.model.isSigningIn
        title: sheet.model.isSigningIn ? "Waiting for browser…" : "Sign in with vEZ"
        subtitle: "Full models · credits · Vodidiz"
        help: sheet.model.signInHelp
        onClicked: sheet.model.signIn()
    }

    Text {
        visible: sheet.model.isSigningIn
        text: "Complete sign-in in the browser window, then return here. This dialog waits up to 10 minutes."
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    SheetButton {
        objectName: "cancelSignInButton"
        visible: sheet.model.isSigningIn
        text: "Cancel sign-in"
        onClicked: sheet.model.cancelSignIn()
    }

    ChoiceCard {
        objectName: "ownServerCard"
        symbol: "server.rack"
        enabled: !sheet.model.isSigningIn
        title: "Use a model server of my own"
        subtitle: "Any OpenAI-style server · on this computer or elsewhere"
        help: "The server's URL, its key if it needs one, and the model — the same settings as Settings → Models."
        onClicked: sheet.showOwnServer ? sheet.showOwnServer = false : sheet.openOwnServer()
    }

    ColumnLayout {
        objectName: "ownServerGroup"
        visible: sheet.showOwnServer && sheet.server !== null
        spacing: 10
        Layout.topMargin: -8
        Layout.fillWidth: true

        Text {
            text: "Requests go to the URL's /chat/completions; the model list comes from its /models."
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            OwnServerField {
                objectName: "ownServerBaseURLField"
                // A password in the URL is masked: neither shown nor copied.
                text: sheet.server ? sheet.server.shownBaseURL : ""
                placeholderText: "http://127.0.0.1:8080/v1"
                Accessible.name: "API base URL"
                Layout.fillWidth: true
                onTextEdited: sheet.server.shownBaseURL = text
                // Entered (Return, or the keyboard moving on): the server is asked for its models. A field
                // left blank is not refused yet: nothing was entered.
                onEditingFinished: {
                    if (text.trim() !== "")
                        sheet.server.commitBaseURL()
                }
            }
            SheetButton {
                objectName: "ownServerCheckButton"
                text: "Check"
                help: "Ask the server where its chat completions answer"
                enabled: sheet.server !== null && sheet.server.baseURL.trim() !== ""
                onClicked: sheet.server.checkBaseURL()
            }
        }
        // What the check found, in orange when nothing was.
        RowLayout {
            visible: sheet.server !== null && sheet.server.endpointText !== ""
            spacing: 6
            Layout.fillWidth: true
            SheetSpinner {
                visible: sheet.server !== null && sheet.server.checkingEndpoint
                Layout.alignment: Qt.AlignTop
            }
            Text {
                objectName: "ownServerEndpointCaption"
                text: sheet.server ? sheet.server.endpointText : ""
                textFormat: Text.PlainText
                font: Theme.caption
                color: sheet.server && sheet.server.endpointTone === "orange" ? Theme.orange : Theme.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        SheetButton {
            objectName: "ownServerBetterBaseButton"
            visible: sheet.server !== null && sheet.server.betterBaseURL !== ""
            text: "Use " + (sheet.server ? sheet.server.betterBaseURL : "")
            help: "Store this URL as the API base URL"
            onClicked: sheet.server.useBetterBaseURL()
        }
        SignInQuestion {
            settings: sheet.server
        }
        OwnServerField {
            objectName: "ownServerKeyField"
            echoMode: TextInput.Password
            placeholderText: "API key (optional)"
            text: sheet.model.apiKey
            Accessible.name: "API key (optional)"
            Layout.fillWidth: true
            onTextEdited: sheet.model.apiKey = text
        }
        // The server's models once it has listed them; typed only while no list is known.
        GlassComboBox {
            objectName: "ownServerModelPicker"
            visible: sheet.server !== null && sheet.server.modelTitles.length > 0
            model: sheet.server ? sheet.server.modelTitles : []
            currentIndex: sheet.server ? sheet.server.modelIndex : -1
            displayText: sheet.server && sheet.server.needsModelPick ? "Pick a model"
                : currentIndex >= 0 ? currentText : ""
            Accessible.name: "Model"
            Layout.fillWidth: true
            onActivated: index => sheet.server.chooseModel(index)
        }
        OwnServerField {
            objectName: "ownServerModelField"
            visible: sheet.server !== null && sheet.server.modelTitles.length === 0
            text: sheet.server ? sheet.server.defaultModel : ""
            placeholderText: "Model name, as the server knows it"
            Accessible.name: "Model"
            Layout.fillWidth: true
            onTextEdited: sheet.server.setDefaultModelText(text)
        }
        RowLayout {
            visible: sheet.server !== null && (sheet.server.askingModels || sheet.server.modelPickText !== ""
                || sheet.server.modelListingText !== "")
            spacing: 6
            Layout.fillWidth: true
            SheetSpinner {
                visible: sheet.server !== null && sheet.server.askingModels
                Layout.alignment: Qt.AlignTop
            }
            Text {
                objectName: "ownServerModelPickCaption"
                text: !sheet.server ? ""
                    : sheet.server.askingModels ? sheet.server.modelsCaption
                    : sheet.server.modelPickText !== "" ? sheet.server.modelPickText : sheet.server.modelListingText
                textFormat: Text.PlainText
                font: Theme.caption
                color: sheet.server && sheet.server.askingModels ? Theme.secondary : Theme.orange
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        SheetButton {
            objectName: "useOwnServerButton"
            text: "Use this server"
            large: true
            prominent: true
            enabled: sheet.server !== null && sheet.server.baseURL.trim() !== "" && !sheet.server.askingModels
                && !sheet.server.needsModelPick
            Layout.fillWidth: true
            onClicked: {
                // A base that is no URL stays, its reason shown under it; a new one is asked for its
                // models first, from which the user picks.
                if (!sheet.server.commitBaseURL() || sheet.server.askingModels || sheet.server.needsModelPick)
                    return
                sheet.server.commitDefaultModel()
                sheet.server.refetchModelsOnceSaved()
                // A key typed here is the API key; with none the server is asked without one.
                if (sheet.model.canSaveKey)
                    sheet.model.saveAPIKey()
                else
                    sheet.model.continueOffline()
            }
        }
    }

    ChoiceCard {
        objectName: "appleIntelligenceCard"
        visible: sheet.model.offersAppleIntelligence
        symbol: "brain.head.profile"
        iconColour: Theme.accent
        title: "Use Apple Intelligence"
        subtitle: sheet.model.appleSubtitle
        badge: sheet.model.appleBadge
        badgeColour: sheet.model.appleBadgeTone === "accent" ? Theme.accent : Theme.orange
        help: "On‑device + Private Cloud Compute. Screenshots and images supported."
        onClicked: sheet.model.chooseAppleIntelligence()
    }

    Rectangle {
        objectName: "appleNote"
        visible: sheet.model.offersAppleIntelligence && sheet.model.appleNote !== ""
        radius: 12
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.10 : 0.05)
        implicitHeight: note.implicitHeight + 24
        Layout.fillWidth: true
        Text {
            id: note
            x: 12
            y: 12
            width: parent.width - 24
            text: sheet.model.appleNote
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    Text {
        objectName: "resultLine"
        visible: sheet.model.message !== ""
        text: sheet.model.message
        textFormat: Text.PlainText
        font: Theme.caption
        color: sheet.model.messageIsError ? Theme.red : Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    AbstractButton {
        id: disclosure
        objectName: "apiKeyDisclosure"
        text: "Use an API key instead"
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        onClicked: sheet.model.showAdvanced = !sheet.model.showAdvanced
        contentItem: Row {
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                sourceSize.width: 24
                sourceSize.height: 24
                source: Symbol.url(sheet.model.showAdvanced ? "chevron.down" : "chevron.right", Theme.secondary)
            }
            Text {
                text: disclosure.text
                font: Theme.callout
                color: Theme.primary
            }
        }
        background: Rectangle {
            color: "transparent"
            radius: 6
            border.width: disclosure.visualFocus ? 2 : 0
            border.color: Theme.focusRing
        }
    }

    ColumnLayout {
        objectName: "apiKeyGroup"
        visible: sheet.model.showAdvanced
        spacing: 14
        Layout.topMargin: -8
        Layout.fillWidth: true

        Text {
            text: "Optional. Browser sign-in is recommended for personal use. An API key is for automation or accounts that use keys only."
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        TextField {
            id: keyField
            objectName: "apiKeyField"
            echoMode: TextInput.Password
            placeholderText: "vEZ API key"
            text: sheet.model.apiKey
            enabled: !sheet.model.isSigningIn
            font: Theme.body
            color: Theme.primary
            placeholderTextColor: Theme.tertiary
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            Accessible.name: "vEZ API key"
            Layout.fillWidth: true
            onTextEdited: sheet.model.apiKey = text
            background: FieldBackground {
                radius: 16
                focused: false
            }
        }

        SheetButton {
            objectName: "saveKeyButton"
            text: "Save API Key"
            large: true
            enabled: sheet.model.canSaveKey
            Layout.fillWidth: true
            onClicked: sheet.model.saveAPIKey()
        }
    }

    footer: RowLayout {
        Layout.fillWidth: true
        Item {
            Layout.fillWidth: true
        }
        SheetButton {
            objectName: "continueOfflineButton"
            text: "Continue offline"
            onClicked: sheet.model.continueOffline()
        }
    }
}
