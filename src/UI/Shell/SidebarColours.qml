pragma Singleton
import QtQuick
import Kestrune.Shared

// The theme colour of a state colour name as the sidebar model gives it.
QtObject {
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
