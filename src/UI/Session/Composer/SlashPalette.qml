pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Session

// The commands that match the draft: a header with their number, then one clickable row each, the
// model's highlighted row marked. It takes no keys itself: the field hands Up, Down, Tab, Return and
// Escape to the composer model while the palette shows.
Rectangle {
    id: paletteRoot

    required property SlashPaletteModel model
    signal selected(string name)

    function semibold(base) {
        const style = { family: base.family, weight: Font.DemiBold };
        if (base.pointSize > 0)
            style.pointSize = base.pointSize;
        else
            style.pixelSize = base.pixelSize;
        return Qt.font(style);
    }

    implicitWidth: 520
    implicitHeight: column.implicitHeight
    radius: 14
    color: Theme.dark ? Qt.rgba(0.16, 0.16, 0.18, 0.96) : Qt.rgba(0.98, 0.98, 0.99, 0.96)
    border.width: Theme.hairlineWidth
    border.color: Theme.hairline

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            Text {
                text: "Commands"
                font: paletteRoot.semibold(Theme.caption)
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "slashPaletteCount"
                text: paletteRoot.model.count
                font: Theme.caption2
                color: Theme.tertiary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.hairline
            opacity: 0.35
        }

        ListView {
            id: rows
            objectName: "slashPaletteRows"
            visible: paletteRoot.model.count > 0
            clip: true
            model: paletteRoot.model
            spacing: 2
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: paletteRoot.model.highlighted
            highlightFollowsCurrentItem: false
            onCurrentIndexChanged: if (currentIndex >= 0) rows.positionViewAtIndex(currentIndex, ListView.Contain)
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(260, contentHeight + topMargin + bottomMargin)
            ScrollBar.vertical: ScrollBar {
                policy: rows.contentHeight + 16 > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: ItemDelegate {
                id: row
                required property string name
                required property string summary
                required property string argumentHint
                required property int index
                readonly property bool current: row.index === paletteRoot.model.highlighted

                x: 8
                width: rows.width - 16
                padding: 0
                focusPolicy: Qt.NoFocus
                Accessible.name: row.name
                Accessible.description: row.summary
                onClicked: paletteRoot.selected(row.name)

                background: Rectangle {
                    radius: 8
                    color: row.current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                                       : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                                 row.down ? 0.12 : row.hovered ? 0.08 : 0.04)
                }

                contentItem: RowLayout {
                    spacing: 12
                    Text {
                        text: row.name
                        font: paletteRoot.semibold(Theme.calloutMono)
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.preferredWidth: 130
                        Layout.alignment: Qt.AlignTop
                        Layout.leftMargin: 12
                        Layout.topMargin: 8
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Layout.rightMargin: 12
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        Text {
                            text: row.summary
                            font: Theme.caption
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            visible: row.argumentHint !== ""
                            text: row.argumentHint
                            font: Theme.caption2
                            color: Theme.tertiary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        Text {
            visible: paletteRoot.model.count === 0
            text: "No matching commands"
            font: Theme.callout
            color: Theme.secondary
            Layout.margins: 14
        }
    }
}
