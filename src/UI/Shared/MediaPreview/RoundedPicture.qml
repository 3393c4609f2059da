import QtQuick

// A picture of the cache ("image://kestrunepicture/<serial>") with rounded corners, drawn at its
// shown size: Qt Quick clips to rectangles only, so the picture provider scales it to the shown size
// and cuts the corners on the workers. A new size is asked for once the shown size has settled; until
// it is ready the picture before stays up, stretched, so a resize never blinks.
Item {
    id: root

    property string source
    property real radius: 12
    // The shown picture's status (Image.Ready once it is up).
    readonly property int status: root.frontIsA ? first.status : second.status

    // The request for the current size, in the provider's terms (device pixels).
    readonly property string wanted: root.source === "" || root.width < 1 || root.height < 1 ? ""
        : root.source + "/rounded/" + (root.radius * Screen.devicePixelRatio).toFixed(2)
    readonly property size wantedSize: Qt.size(Math.round(root.width), Math.round(root.height))

    property bool frontIsA: true

    function ask() {
        if (root.wanted === "") {
            first.source = "";
            second.source = "";
            return;
        }
        const back = root.frontIsA ? second : first;
        back.sourceSize = root.wantedSize;
        back.source = root.wanted;
    }
    function swapWhenReady(image) {
        const front = root.frontIsA ? first : second;
        if (image === front || image.status !== Image.Ready || image.source.toString() !== root.wanted)
            return;
        root.frontIsA = !root.frontIsA;
        front.source = "";
    }

    onWantedChanged: root.wanted === "" ? root.ask() : settle.restart()
    onWantedSizeChanged: settle.restart()
    Component.onCompleted: root.ask()

    // The first picture is asked for at once; later sizes wait for the resize to end.
    Timer {
        id: settle
        interval: (root.frontIsA ? first.status : second.status) === Image.Ready ? 120 : 0
        onTriggered: root.ask()
    }

    Image {
        id: first
        anchors.fill: parent
        visible: root.frontIsA
        asynchronous: true
        smooth: true
        onStatusChanged: root.swapWhenReady(first)
    }
    Image {
        id: second
        anchors.fill: parent
        visible: !root.frontIsA
        asynchronous: true
        smooth: true
        onStatusChanged: root.swapWhenReady(second)
    }
}
