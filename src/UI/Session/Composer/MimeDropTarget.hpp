#pragma once

#include "AttachmentListModel.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Takes drops of files, pictures and text over its area and hands them to the attachments. On the
// field (`field`: true) text goes into the draft through `textDropped` and files and pictures become
// chips unless a drop on the column just brought them; on the session column only drags that offer
// files or pictures are taken. `hovering` is true while a drag it takes is over it; while disabled it
// takes none. It takes no mouse or key events: clicks reach what lies beneath.
class MimeDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::AttachmentListModel* attachments READ attachments WRITE setAttachments NOTIFY
                   attachmentsChanged)
    Q_PROPERTY(bool field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoveringChanged)

  public:
    explicit MimeDropTarget(QQuickItem* parent = nullptr);

    AttachmentListModel* attachments() const { return attachments_; }
    void setAttachments(AttachmentListModel* model);
    bool field() const { return field_; }
    void setField(bool value);
    bool hovering() const { return hovering_; }

  signals:
    void attachmentsChanged();
    void fieldChanged();
    void hoveringChanged();
    void textDropped(const QString& text);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setHovering(bool value);
    // Whether a drag of `mime` could bring anything here.
    bool takes(const QMimeData* mime) const;

    QPointer<AttachmentListModel> attachments_;
    bool field_ = false;
    bool hovering_ = false;
};

} // namespace kestrune
