import QtQuick
import Kestrune.Shared

// An SVG drawn as the renderer's picture, fitted to the view and centred; a spinner until the
// picture arrives. A new picture is asked for only when the source's hash changes.
Item {
    id: view

    property string svgSource
    readonly property bool failed: snapshot.failed
    property alias radius: picture.radius

    objectName: "svgSnapshot"
    implicitWidth: snapshot.pictureSize.width
    implicitHeight: snapshot.pictureSize.height

    SvgSnapshot {
        id: snapshot
        source: view.svgSource
    }

    WebRendererPicture {
        id: picture
        anchors.fill: parent
        image: snapshot.picture
    }

    SteppedSpinner {
        anchors.centerIn: parent
        implicitWidth: 24
        implicitHeight: 24
        // Only while a drawing is on its way to a shown view: a spinner left running in a hidden one
        // (a picture's card holds this view empty) has the window draw frames for nothing.
        running: view.visible && view.svgSource !== "" && !snapshot.ready
        visible: running
    }
}
