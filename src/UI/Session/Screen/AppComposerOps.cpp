/*
 * Forwards the composer's sends, agent starts and voice settings to the app model, held by a
 * QPointer that turns null when the model is destroyed; from then on sends and starts report false
 * and the settings come back default-built.
 */
#include "App/AppModel.hpp"
#include "ComposerOps.hpp"
#include "Engine/CoreServices.hpp"

namespace kestrune {

bool AppComposerOps::send(const QString& sessionId, const QString& text,
                          std::vector<ComposerAttachment>& attachments, Enums::SubmitMode mode) {
    return !app_.isNull() && app_->sendComposed(sessionId, text, attachments, mode);
}

bool AppComposerOps::startBackgroundAgent(const QString& sessionId, const QString& text,
                                          const std::vector<ComposerAttachment>& attachments) {
    return !app_.isNull() && app_->startComposedBackgroundAgent(sessionId, text, attachments);
}

ComposerVoiceCapture::Settings AppComposerOps::voiceSettings() const {
    if (app_.isNull()) {
        return {};
    }
    return {app_->coreServices().vendorCredentials(), app_->cachedBaseURL(), app_->isDemoMode()};
}

} // namespace kestrune
