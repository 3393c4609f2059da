#pragma once

#include "Model/Records/ComposerAttachment.hpp"

#include <QByteArray>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// An attachment of the composer as the views hold it: the same fields as the engine's record, with
// the kind as its raw value ("image", "file") and paths as text. An empty text stands for a field
// that is absent.
class ComposerAttachmentValue {
    Q_GADGET
    QML_VALUE_TYPE(composerAttachment)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString fileURL MEMBER fileURL)
    Q_PROPERTY(QString dataURL MEMBER dataURL)
    Q_PROPERTY(QString pathReference MEMBER pathReference)
    Q_PROPERTY(QByteArray thumbnailJPEG MEMBER thumbnailJPEG)
    Q_PROPERTY(bool isPreparing MEMBER isPreparing)

  public:
    QString id;
    QString kind = QStringLiteral("file");
    QString displayName;
    QString fileURL;
    QString dataURL;
    QString pathReference;
    QByteArray thumbnailJPEG;
    bool isPreparing = false;

    static ComposerAttachmentValue from(const ComposerAttachment& attachment);
    ComposerAttachment toAttachment() const;
    // The attachments of a list handed over from QML (these values, or plain objects with the same
    // property names); entries of any other type are skipped.
    static std::vector<ComposerAttachment> attachmentsOf(const QVariantList& list);

    bool operator==(const ComposerAttachmentValue&) const = default;
};

} // namespace kestrune
