import QtQuick
import Kestrune.Shared

// A finished SVG fence: its picture as wide as the text allows, at most 360 high, centred.
Item {
    id: fence

    required property string code

    objectName: "svgFence"
    implicitHeight: snapshot.implicitWidth > 0
                    ? Math.min(360, snapshot.implicitHeight * Math.min(1, fence.width / snapshot.implicitWidth))
                    : (snapshot.failed ? 0 : 48)

    SvgSnapshotView {
        id: snapshot
        anchors.fill: parent
        svgSource: fence.code
    }
}
