/*
 * Accepts drags over its area and hands the dropped content to the attachment list. `takes` is the
 * one test for enter, move and drop, so they agree on what is welcome. With `field_` set, a drop
 * is read like a paste and leftover text is emitted; otherwise the list gets the raw MIME data.
 */
#include "MimeDropTarget.hpp"

#include "ClipboardCapture.hpp"

#include <QMimeData>

namespace kestrune {

MimeDropTarget::MimeDropTarget(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag Qt Quick delivers no drag events to the item.
    setFlag(ItemAcceptsDrops, true);
}

void MimeDropTarget::setAttachments(AttachmentListModel* model) {
    if (attachments_ == model) {
        return;
    }
    attachments_ = model;
    emit attachmentsChanged();
}

void MimeDropTarget::setField(bool value) {
    if (field_ == value) {
        return;
    }
    field_ = value;
    emit fieldChanged();
}

void MimeDropTarget::setHovering(bool value) {
    if (hovering_ == value) {
        return;
    }
    hovering_ = value;
    emit hoveringChanged();
}

bool MimeDropTarget::takes(const QMimeData* mime) const {
    if (!mime || !attachments_ || !isEnabled()) {
        return false;
    }
    // Text alone counts only for a field.
    return offersFilesOrImages(*mime) || (field_ && (mime->hasText() || mime->hasHtml()));
}

void MimeDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (!takes(event->mimeData())) {
        event->ignore();
        return;
    }
    // Forces a copy, so that the source does not remove its original as after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setHovering(true);
}

void MimeDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, since the item may be disabled or lose its list during the drag.
    if (!takes(event->mimeData())) {
        event->ignore();
        setHovering(false);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MimeDropTarget::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setHovering(false);
}

void MimeDropTarget::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the hover is ended here, before any return.
    setHovering(false);
    const QMimeData* mime = event->mimeData();
    if (!takes(mime)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!field_) {
        attachments_->acceptDeskDrop(*mime);
        return;
    }
    const QVariant text = attachments_->acceptFieldContent(captureClipboard(*mime));
    if (text.isValid() && !text.toString().isEmpty()) {
        emit textDropped(text.toString());
    }
}

} // namespace kestrune
