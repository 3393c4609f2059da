import QtQuick
import Kestrune.App
import Kestrune.Shared
import Kestrune.Inspector

// The toolbar's Quick Ask button: it owns one side chat, which lives as long as the button, and
// opens it in a popup below itself. Ctrl+Shift+K does the same while the button can be pressed; the
// popup's own shortcut closes it again (window shortcuts do not reach past an open popup).
GlassButton {
    id: button

    readonly property alias session: chat
    readonly property bool isOpen: overlay.visible

    systemName: "ellipsis.bubble"
    Accessible.name: "Quick ask"

    function toggle() {
        if (overlay.visible) {
            overlay.close();
        } else {
            overlay.open();
        }
    }

    onClicked: button.toggle()

    HoverTip {
        text: "Quick ask (Ctrl+Shift+K) — side questions without touching the open session"
    }

    Shortcut {
        objectName: "quickAskOpenShortcut"
        sequences: ["Ctrl+Shift+K"]
        context: Qt.WindowShortcut
        enabled: button.enabled && button.visible && !overlay.visible
        onActivated: button.toggle()
    }

    QuickAskSession {
        id: chat
        app: AppModel
    }

    QuickAskOverlay {
        id: overlay
        session: chat
        y: button.height + 6
        x: Math.round((button.width - overlay.width) / 2)
    }
}
