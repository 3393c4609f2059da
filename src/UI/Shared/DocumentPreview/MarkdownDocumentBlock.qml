import QtQuick
import Kestrune.Shared

// A document in markdown text, or the one document a tool's output names: its card. A markdown
// document opens full size in the lightbox (the document reader) while `lightboxItem` holds it; tool
// output opens in the default app.
DocumentCard {
    id: block

    // The row's target as written, its alt text, and for tool output the card's text.
    required property string url
    required property string text
    required property string linkTitle

    property mediaItem lightboxItem

    objectName: "markdownDocument"
    target: block.url
    title: block.linkTitle !== "" ? "" : block.text
    opensFullView: block.linkTitle === ""
    onOpened: item => block.lightboxItem = item

    MediaLightboxHost {
        holder: block
        itemName: "lightboxItem"
    }
}
