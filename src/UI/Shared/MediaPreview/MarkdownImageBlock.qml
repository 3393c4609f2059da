import QtQuick
import Kestrune.Shared

// A markdown image: its picture or drawing inline, opened full size in the lightbox it holds.
MediaImageView {
    id: block

    // The block's alt text and source, from the document's row.
    required property string text
    required property string url

    property mediaItem lightboxItem

    objectName: "markdownImage"
    loader: pictureLoader
    svgSource: pictureLoader.svgSource
    title: pictureLoader.title
    onOpenRequested: item => block.lightboxItem = item

    MediaImageLoader {
        id: pictureLoader
        alt: block.text
        source: block.url
    }

    MediaLightboxHost {
        holder: block
        itemName: "lightboxItem"
    }
}
