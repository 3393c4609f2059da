/*
 * Wraps a `ComposerAttachment` record as a read-only QML value, turning its standard strings and
 * optionals into Qt types on each read. C++ code gets the untouched record back through `record`.
 */
#pragma once

#include "Model/Records/ComposerAttachment.hpp"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// One attachment as the views pass it on: the composer's send request carries a list of them.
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
    // QML value types need a default constructor; this one wraps a default record.
    ComposerAttachmentValue() = default;
    explicit ComposerAttachmentValue(ComposerAttachment record) : record_(std::move(record)) {}

    const ComposerAttachment& record() const { return record_; }
    QString id() const { return QString::fromStdString(record_.id); }
    QString kind() const { return QString::fromUtf8(rawValue(record_.kind)); }
    QString displayName() const { return QString::fromStdString(record_.displayName); }
    // An empty string stands for no file URL, since the property has no null of its own.
    QString filePath() const {
        return record_.fileURL ? QString::fromStdString(record_.fileURL->string()) : QString();
    }
    // A missing reference and an empty one look the same to QML; `record` still tells them apart.
    QString pathReference() const { return QString::fromStdString(record_.pathReference.value_or("")); }
    bool hasDataURL() const { return record_.dataURL.has_value(); }
    bool isPreparing() const { return record_.isPreparing; }

    // Compares the whole record, not only the id, so two values with one id differ once another
    // compared part of the record changes.
    bool operator==(const ComposerAttachmentValue&) const = default;

  private:
    ComposerAttachment record_;
};

} // namespace kestrune
