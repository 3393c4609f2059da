#pragma once

#include "Model/Records/ComposerAttachment.hpp"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// One attachment of the composer as the views pass it on: the engine's record, held once (a picture's
// data URL is never copied into a property), with read-only properties for the chips.
class ComposerAttachmentValue {
    Q_GADGET
    QML_VALUE_TYPE(composerAttachment)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString pathReference READ pathReference CONSTANT)
    Q_PROPERTY(bool hasDataURL READ hasDataURL CONSTANT)
    Q_PROPERTY(bool isPreparing READ isPreparing CONSTANT)

  public:
    ComposerAttachmentValue() = default;
    explicit ComposerAttachmentValue(ComposerAttachment record) : record_(std::move(record)) {}

    const ComposerAttachment& record() const { return record_; }
    QString id() const { return QString::fromStdString(record_.id); }
    // The kind's raw value: "image" or "file".
    QString kind() const { return QString::fromUtf8(rawValue(record_.kind)); }
    QString displayName() const { return QString::fromStdString(record_.displayName); }
    QString filePath() const {
        return record_.fileURL ? QString::fromStdString(record_.fileURL->string()) : QString();
    }
    QString pathReference() const { return QString::fromStdString(record_.pathReference.value_or("")); }
    bool hasDataURL() const { return record_.dataURL.has_value(); }
    bool isPreparing() const { return record_.isPreparing; }

    // The attachments of a list handed over from QML: these values, or plain objects with the fields
    // `id`, `kind`, `displayName`, `fileURL`, `dataURL`, `pathReference` and `isPreparing`; entries of
    // any other type are skipped.
    static std::vector<ComposerAttachment> attachmentsOf(const QVariantList& list);

    bool operator==(const ComposerAttachmentValue&) const = default;

  private:
    ComposerAttachment record_;
};

} // namespace kestrune
