import QtQuick
import Kestrune.Shell

// Where one app-wide sheet's dialog goes: the dialog is made the first time its kind is asked for,
// then kept (it closes itself before it could go), so a window that never shows a sheet loads none
// of the sheets' types.
Item {
    id: place

    required property RootViewModel host
    required property int kind
    required property string dialogName
    // The sheet's file in the sheets' module, and what the dialog passes on to it.
    required property string file
    property var sheetProperties: ({})
    property string valueName
    property real minimumWidth: 0
    property real minimumHeight: 0
    // An agent's prompt draws over the sheets the user opened.
    property bool prompt: false
    readonly property bool asked: place.host.sheet === place.kind || place.host.sheetBeneath === place.kind

    // The dialog, once made.
    property QtObject dialog: null

    function make() {
        if (place.dialog || !place.asked)
            return;
        place.dialog = dialogComponent.createObject(place, {
            objectName: place.dialogName,
            z: place.prompt ? 1 : 0,
            holdsEarlyKeys: place.prompt,
            host: place.host,
            kind: place.kind,
            valueName: place.valueName,
            minimumWidth: place.minimumWidth,
            minimumHeight: place.minimumHeight,
            sheet: "qrc:/qt/qml/Kestrune/Sheets/" + place.file,
            sheetProperties: place.sheetProperties
        });
    }

    onAskedChanged: place.make()
    Component.onCompleted: place.make()

    Component {
        id: dialogComponent

        SheetDialog {}
    }
}
