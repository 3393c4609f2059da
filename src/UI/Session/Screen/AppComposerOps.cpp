#include "App/AppModel.hpp"
#include "App/ComposerAttachmentValue.hpp"
#include "ComposerOps.hpp"
#include "Engine/CoreServices.hpp"

namespace kestrune {

namespace {

QVariantList valuesOf(std::vector<ComposerAttachment> attachments) {
    QVariantList values;
    for (ComposerAttachment& attachment : attachments) {
        values.append(QVariant::fromValue(ComposerAttachmentValue(std::move(attachment))));
    }
    return values;
}

} // namespace

bool AppComposerOps::send(const QString& sessionId, const QString& text,
                          std::vector<ComposerAttachment> attachments, Enums::SubmitMode mode) {
    if (app_.isNull()) {
        return false;
    }
    QVariantList values = valuesOf(std::move(attachments));
    switch (mode) {
    case Enums::SubmitMode::Interject:
        return app_->interject(sessionId, text, values);
    case Enums::SubmitMode::SendNow:
        return app_->sendNowText(sessionId, text, values);
    case Enums::SubmitMode::Auto:
        break;
    }
    return app_->send(sessionId, text, values, mode);
}

bool AppComposerOps::startBackgroundAgent(const QString& sessionId, const QString& text,
                                          std::vector<ComposerAttachment> attachments) {
    return !app_.isNull() && app_->startBackgroundAgent(sessionId, text, valuesOf(std::move(attachments)));
}

ComposerVoiceCapture::Settings AppComposerOps::voiceSettings() const {
    if (app_.isNull()) {
        return {};
    }
    return {app_->coreServices().auth(), app_->cachedBaseURL(), app_->isDemoMode()};
}

} // namespace kestrune
