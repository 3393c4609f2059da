pragma Singleton
import QtQuick
import Kestrune.Shared

// The sidebar's colours: a state colour name as the sidebar model gives it, and the tints and
// symbols every row draws, made once for the list rather than in each row.
QtObject {
    readonly property color selectedRow: Theme.selectedRow
    readonly property color hoveredRow: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05)
    readonly property color activityText: Theme.secondary
    readonly property color secondaryText: Theme.tertiary
    readonly property url pinSymbol: Symbol.url("pin.fill", Theme.secondary)
    readonly property url deleteSymbol: Symbol.url("xmark", Theme.secondary)

    function state(name: string): color {
        switch (name) {
        case "yellow":
            return Theme.yellow
        case "accent":
            return Theme.accent
        case "green":
            return Theme.green
        case "orange":
            return Theme.orange
        case "red":
            return Theme.red
        case "fadedSecondary":
            return Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.45)
        default:
            return Theme.secondary
        }
    }
}
