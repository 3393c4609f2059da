import QtQuick
import Kestrune.Shared

// An inline code span as a small tinted chip: a file name gets its extension badge and shows its
// last path component, a status line is orange. The tooltip holds the whole span.
Rectangle {
    id: chip

    property string code
    property bool compact: false
    // The line's width: a span longer than the line breaks inside the chip instead of running past it.
    property real maximumWidth: Infinity

    objectName: "codeChip"
    implicitWidth: content.implicitWidth + 2 * style.horizontalPadding
    implicitHeight: content.implicitHeight + 2 * style.verticalPadding
    radius: 5
    color: style.fill

    CodeChipStyle {
        id: style
        code: chip.code
        compact: chip.compact
        // Read on the chip: the style object is no item, so it would see no ancestor's size.
        textSize: chip.ChatText.size
        theme: Theme
    }

    Row {
        id: content
        x: style.horizontalPadding
        y: style.verticalPadding
        spacing: 5

        Rectangle {
            id: badge
            objectName: "chipBadge"
            visible: style.badge !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 8
            height: badgeText.implicitHeight + 2
            radius: height / 2
            color: style.badgeFill

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: style.badge
                font: style.badgeFont
                color: style.badgeText
            }
        }

        Text {
            objectName: "chipLabel"
            width: Math.min(implicitWidth, chip.maximumWidth - 2 * style.horizontalPadding
                                           - (badge.visible ? badge.width + content.spacing : 0))
            wrapMode: Text.WrapAnywhere
            text: style.label
            font: style.labelFont
            color: style.textColour
            textFormat: Text.PlainText
        }
    }

    HoverTip {
        text: chip.code
    }
}
