pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session

// The chips of the composer's attachments, in the order they came, wrapping onto more rows.
Flow {
    id: row

    required property AttachmentListModel attachments

    spacing: 6

    Repeater {
        model: row.attachments
        delegate: AttachmentChip {
            attachments: row.attachments
        }
    }
}
