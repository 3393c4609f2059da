#pragma once

#include "App/Enums.hpp"
#include "Model/Records/ComposerAttachment.hpp"
#include "UI/Session/Composer/ComposerVoiceCapture.hpp"

#include <QPointer>
#include <QString>

#include <vector>

namespace kestrune {

class AppModel;

// What the composer bar asks of the app: a prompt or an in-session agent for the session named by
// id, and what a dictation may use. The app model answers through `AppComposerOps`; tests script it.
class ComposerOps {
  public:
    virtual ~ComposerOps() = default;

    // False when nothing was sent (the composer then keeps the prompt and `attachments`); a send moves
    // the attachments out, so a picture's data is never copied on its way to the session.
    virtual bool send(const QString& sessionId, const QString& text,
                      std::vector<ComposerAttachment>& attachments, Enums::SubmitMode mode) = 0;
    // False when the agent was refused at once.
    virtual bool startBackgroundAgent(const QString& sessionId, const QString& text,
                                      const std::vector<ComposerAttachment>& attachments) = 0;
    virtual ComposerVoiceCapture::Settings voiceSettings() const = 0;
};

class AppComposerOps : public ComposerOps {
  public:
    explicit AppComposerOps(AppModel* app) : app_(app) {}

    bool send(const QString& sessionId, const QString& text, std::vector<ComposerAttachment>& attachments,
              Enums::SubmitMode mode) override;
    bool startBackgroundAgent(const QString& sessionId, const QString& text,
                              const std::vector<ComposerAttachment>& attachments) override;
    ComposerVoiceCapture::Settings voiceSettings() const override;

  private:
    QPointer<AppModel> app_;
};

} // namespace kestrune
