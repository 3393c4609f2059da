import QtQuick
import Kestrune.Shared

// Presents the lightbox over the window while the holder's media item property (`holder[itemName]`)
// holds an item, and sets it to none when the lightbox closes.
Item {
    id: host

    property var holder: null
    property string itemName

    readonly property var item: host.holder ? host.holder[host.itemName] : undefined

    function letGo() {
        MediaItems.letGo(host.holder, host.itemName);
    }

    Loader {
        id: loader
        active: host.item !== undefined && host.item.present
        source: "MediaLightbox.qml"
        onLoaded: {
            const lightbox = loader.item as MediaLightbox;
            lightbox.item = Qt.binding(() => host.item);
            lightbox.closeRequested.connect(host.letGo);
        }
    }
}
