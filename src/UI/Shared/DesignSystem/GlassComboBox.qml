pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The app's pull-down choice: a glass capsule with the current choice and a chevron, opening a
// rounded list in the window's colour with the current row ticked. Tab shows the focus ring; Space,
// Return or Alt+Down open the list, Up and Down move through it.
ComboBox {
    id: control

    focusPolicy: Qt.StrongFocus
    font: Theme.callout
    implicitHeight: 28
    leftPadding: 14
    rightPadding: 30

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.45
    }

    indicator: Image {
        x: control.width - width - 12
        y: (control.height - height) / 2
        width: 9
        height: 9
        sourceSize.width: 18
        sourceSize.height: 18
        source: Symbol.url("chevron.down", Theme.secondary)
    }

    background: Rectangle {
        readonly property real press: control.down ? 0.10 : control.hovered ? 0.05 : 0
        radius: height / 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, (Theme.dark ? 0.10 : 0.06) + press)
        border.width: control.visualFocus ? 2 : Theme.hairlineWidth
        border.color: control.visualFocus ? Theme.focusRing : Theme.hairline
    }

    delegate: ItemDelegate {
        id: row
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === row.index
        leftPadding: 26
        contentItem: Text {
            text: control.textRole ? row.modelData[control.textRole] : row.modelData
            font: control.font
            color: row.highlighted ? "white" : Theme.primary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: row.highlighted ? Theme.accent : "transparent"
            Image {
                visible: control.currentIndex === row.index
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                sourceSize.width: 22
                sourceSize.height: 22
                source: Symbol.url("checkmark", row.highlighted ? Qt.rgba(1, 1, 1, 1) : Theme.primary)
            }
        }
    }

    popup: Popup {
        y: control.height + 4
        width: Math.max(control.width, 160)
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            radius: 10
            color: Theme.window
            border.width: Theme.hairlineWidth
            border.color: Theme.hairline
        }
    }
}
