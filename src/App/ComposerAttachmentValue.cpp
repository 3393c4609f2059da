/*
 * Converts a list from QML into the engine's attachment records, taking the record out of a
 * wrapped value and building one field by field from a plain object.
 */
#include "App/ComposerAttachmentValue.hpp"

#include <QVariantMap>

namespace kestrune {

namespace {

// A key missing from the map arrives as an invalid variant, whose text is empty, so missing and
// empty both become no value.
std::optional<std::string> optionalText(const QVariant& value) {
    const QString text = value.toString();
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
}

// A plain object written in QML, with the record's field names.
ComposerAttachment fromMap(const QVariantMap& map) {
    ComposerAttachment attachment;
    attachment.id = map.value(QStringLiteral("id")).toString().toStdString();
    // An unknown or missing kind counts as a file instead of dropping the attachment.
    attachment.kind =
        fromRawValue<ComposerAttachment::Kind>(map.value(QStringLiteral("kind")).toString().toStdString())
            .value_or(ComposerAttachment::Kind::file);
    attachment.displayName = map.value(QStringLiteral("displayName")).toString().toStdString();
    if (auto file = optionalText(map.value(QStringLiteral("fileURL")))) {
        attachment.fileURL = std::filesystem::path(*file);
    }
    attachment.dataURL = optionalText(map.value(QStringLiteral("dataURL")));
    attachment.pathReference = optionalText(map.value(QStringLiteral("pathReference")));
    attachment.isPreparing = map.value(QStringLiteral("isPreparing")).toBool();
    return attachment;
}

} // namespace

std::vector<ComposerAttachment> ComposerAttachmentValue::attachmentsOf(const QVariantList& list) {
    std::vector<ComposerAttachment> attachments;
    for (const QVariant& entry : list) {
        // Types are compared exactly, with no conversion. Order is kept, but a skipped entry
        // shortens the result, so indexes into the two lists can differ.
        if (entry.metaType() == QMetaType::fromType<ComposerAttachmentValue>()) {
            attachments.push_back(entry.value<ComposerAttachmentValue>().record());
        } else if (entry.metaType() == QMetaType::fromType<QVariantMap>()) {
            attachments.push_back(fromMap(entry.toMap()));
        }
    }
    return attachments;
}

} // namespace kestrune
