#include "App/ComposerAttachmentValue.hpp"

#include "App/QtText.hpp"

namespace kestrune {

namespace {

QString textOf(const std::optional<std::string>& value) {
    return value ? qtText(*value) : QString();
}

std::optional<std::string> optionalText(const QString& value) {
    return value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString());
}

// A plain object written in QML, with the gadget's property names.
ComposerAttachmentValue fromMap(const QVariantMap& map) {
    ComposerAttachmentValue value;
    value.id = map.value(QStringLiteral("id")).toString();
    value.kind = map.value(QStringLiteral("kind"), value.kind).toString();
    value.displayName = map.value(QStringLiteral("displayName")).toString();
    value.fileURL = map.value(QStringLiteral("fileURL")).toString();
    value.dataURL = map.value(QStringLiteral("dataURL")).toString();
    value.pathReference = map.value(QStringLiteral("pathReference")).toString();
    value.thumbnailJPEG = map.value(QStringLiteral("thumbnailJPEG")).toByteArray();
    value.isPreparing = map.value(QStringLiteral("isPreparing")).toBool();
    return value;
}

} // namespace

ComposerAttachmentValue ComposerAttachmentValue::from(const ComposerAttachment& attachment) {
    ComposerAttachmentValue value;
    value.id = qtText(attachment.id);
    value.kind = qtText(rawValue(attachment.kind));
    value.displayName = qtText(attachment.displayName);
    value.fileURL = attachment.fileURL ? qtText(attachment.fileURL->string()) : QString();
    value.dataURL = textOf(attachment.dataURL);
    value.pathReference = textOf(attachment.pathReference);
    if (attachment.thumbnailJPEG) {
        value.thumbnailJPEG = QByteArray(reinterpret_cast<const char*>(attachment.thumbnailJPEG->data()),
                                         static_cast<qsizetype>(attachment.thumbnailJPEG->size()));
    }
    value.isPreparing = attachment.isPreparing;
    return value;
}

ComposerAttachment ComposerAttachmentValue::toAttachment() const {
    ComposerAttachment attachment;
    attachment.id = id.toStdString();
    attachment.kind =
        fromRawValue<ComposerAttachment::Kind>(kind.toStdString()).value_or(ComposerAttachment::Kind::file);
    attachment.displayName = displayName.toStdString();
    if (!fileURL.isEmpty()) {
        attachment.fileURL = std::filesystem::path(fileURL.toStdString());
    }
    attachment.dataURL = optionalText(dataURL);
    attachment.pathReference = optionalText(pathReference);
    if (!thumbnailJPEG.isEmpty()) {
        attachment.thumbnailJPEG = std::vector<std::uint8_t>(thumbnailJPEG.begin(), thumbnailJPEG.end());
    }
    attachment.isPreparing = isPreparing;
    return attachment;
}

std::vector<ComposerAttachment> ComposerAttachmentValue::attachmentsOf(const QVariantList& list) {
    std::vector<ComposerAttachment> attachments;
    for (const QVariant& entry : list) {
        if (entry.metaType() == QMetaType::fromType<ComposerAttachmentValue>()) {
            attachments.push_back(entry.value<ComposerAttachmentValue>().toAttachment());
        } else if (entry.metaType() == QMetaType::fromType<QVariantMap>()) {
            attachments.push_back(fromMap(entry.toMap()).toAttachment());
        }
    }
    return attachments;
}

} // namespace kestrune
