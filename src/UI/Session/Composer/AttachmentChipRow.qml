pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// The chips of the composer's attachments, in the order they came, on one line that scrolls
// sideways: however many files are attached, only the chips in view are made.
RowsInView {
    id: row

    required property AttachmentListModel attachments

    orientation: ListView.Horizontal
    maximumLength: row.width
    spacing: 6
    model: row.attachments
    delegate: AttachmentChip {
        attachments: row.attachments
    }
}
