import QtQuick
import Kestrune.Shared

// A finished SVG fence: the media card titled "SVG", its drawing at most 360 high, opened full size in
// the lightbox it holds.
MediaImageView {
    id: fence

    required property string code

    property mediaItem lightboxItem

    objectName: "svgFence"
    svgSource: fence.code
    title: "SVG"
    maxHeight: 360
    onOpenRequested: item => fence.lightboxItem = item

    MediaLightboxHost {
        holder: fence
        itemName: "lightboxItem"
    }
}
