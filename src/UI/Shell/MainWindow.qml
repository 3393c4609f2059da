import QtQuick
import QtQuick.Window

Window {
    id: mainWindow
    objectName: "main"
    width: 1280
    height: 840
    visible: true
    title: "Kestrune"

    RootView {
        anchors.fill: parent
    }
}
