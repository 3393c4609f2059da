import QtQuick
import QtQuick.Templates as T
import Kestrune.App
import Kestrune.Shared
import Kestrune.Inspector

// The toolbar's Quick Ask button: it owns one side chat, which lives as long as the button, and
// opens it in a popup below itself. Ctrl+Shift+K does the same while the button can be pressed; the
// popup's own shortcut closes it again (window shortcuts do not reach past an open popup).
GlassButton {
    id: button

    readonly property alias session: chat
    // The popup, built at its first opening, its types loaded then too: a window's first frame
    // shows only the button.
    property T.Popup overlay: null
    readonly property bool isOpen: button.overlay !== null && button.overlay.visible

    systemName: "ellipsis.bubble"
    Accessible.name: "Quick ask"

    function toggle() {
        if (button.isOpen) {
            button.overlay.close();
            return;
        }
        if (button.overlay === null) {
            const made = Qt.createComponent("QuickAskOverlay.qml").createObject(button, { session: chat }) as T.Popup;
            made.y = Qt.binding(() => button.height + 6);
            made.x = Qt.binding(() => Math.round((button.width - made.width) / 2));
            button.overlay = made;
        }
        button.overlay.open();
    }

    onClicked: button.toggle()

    HoverTip {
        text: "Quick ask (Ctrl+Shift+K) — side questions without touching the open session"
    }

    Shortcut {
        objectName: "quickAskOpenShortcut"
        sequences: ["Ctrl+Shift+K"]
        context: Qt.WindowShortcut
        enabled: button.enabled && button.visible && !button.isOpen
        onActivated: button.toggle()
    }

    QuickAskSession {
        id: chat
        app: AppModel
    }
}
