#pragma once

#include "App/AppFlow.hpp"
#include "App/Enums.hpp"
#include "App/ShownSession.hpp"
#include "ComposerOps.hpp"
#include "Support/Clock.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"
#include "UI/Session/Composer/ComposerVoiceCapture.hpp"
#include "UI/Session/Composer/SlashPaletteModel.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class SessionScreenModel;

// The composer bar of the session screen: which controls show and what they say, and the
// submission of the draft. A prompt goes to the session shown at Return with the chips present at
// Return; while some of those chips are still being prepared it waits (50 ms at a time, at most 100
// times), and submissions leave in the order they were made. With no session shown, or when the app
// refuses the prompt, the draft and the chips stay (or come back).
class ComposerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the session screen")
    Q_PROPERTY(kestrune::AttachmentListModel* attachments READ attachments WRITE setAttachments NOTIFY
                   attachmentsChanged)
    Q_PROPERTY(kestrune::SlashPaletteModel* palette READ palette CONSTANT)
    Q_PROPERTY(bool isSlashDraft READ isSlashDraft NOTIFY changed)
    Q_PROPERTY(bool showsPalette READ showsPalette NOTIFY changed)
    Q_PROPERTY(bool hasSendableContent READ hasSendableContent NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool showsTurnControls READ showsTurnControls NOTIFY changed)
    Q_PROPERTY(MainForm mainForm READ mainForm NOTIFY changed)
    Q_PROPERTY(QString mainTooltip READ mainTooltip NOTIFY changed)
    Q_PROPERTY(QString mainAccessibleName READ mainAccessibleName NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool sendToBackgroundAgent READ sendToBackgroundAgent NOTIFY changed)
    Q_PROPERTY(QString agentTooltip READ agentTooltip NOTIFY changed)
    Q_PROPERTY(bool isVoiceActive READ isVoiceActive NOTIFY changed)
    Q_PROPERTY(QString micTooltip READ micTooltip NOTIFY changed)
    Q_PROPERTY(QString micAccessibleName READ micAccessibleName NOTIFY changed)
    Q_PROPERTY(QString voiceStatus READ voiceStatus NOTIFY changed)
    Q_PROPERTY(bool voiceFailed READ voiceFailed NOTIFY changed)

  public:
    // The send button's form: send (or queue) the draft, send the next queued prompt now, or idle.
    enum MainForm { Send, SendQueuedNow, Idle };
    Q_ENUM(MainForm)

    // Sleeps of the wait for chips still being prepared, and their length.
    static constexpr int maxPreparingSleeps = 100;
    static constexpr std::chrono::milliseconds preparingPoll{50};

    struct Environment {
        ComposerOps* ops = nullptr;
        ShownSession* shown = nullptr;
        AppExecutors executors;
        std::shared_ptr<Clock> clock;
    };

    ComposerBarModel(SessionScreenModel& screen, Environment environment, QObject* parent = nullptr);
    ~ComposerBarModel() override;

    AttachmentListModel* attachments() const { return attachments_; }
    void setAttachments(AttachmentListModel* attachments);
    SlashPaletteModel* palette() { return &palette_; }
    // The screen's dictation; none until one is given (the microphone then does nothing).
    void setVoiceCapture(std::shared_ptr<ComposerVoiceCapture> capture);
    ComposerVoiceCapture* voiceCapture() const { return voice_.get(); }

    bool isSlashDraft() const;
    // The palette shows for a slash draft until Escape puts it away; it comes back as soon as the
    // draft changes.
    bool showsPalette() const;
    bool hasSendableContent() const;
    bool canSendQueuedNow() const;
    bool running() const;
    bool showsTurnControls() const { return running() && hasSendableContent(); }
    MainForm mainForm() const;
    QString mainTooltip() const;
    QString mainAccessibleName() const;
    QString hint() const;
    bool sendToBackgroundAgent() const { return sendToBackgroundAgent_; }
    QString agentTooltip() const;
    bool isVoiceActive() const;
    QString micTooltip() const;
    QString micAccessibleName() const;
    // The status under the field while dictating or after a failure; empty otherwise.
    QString voiceStatus() const;
    bool voiceFailed() const;

    // The paste button's rule for the clipboard's text: kept when the draft already ends with it,
    // else appended after one space unless the draft is empty or ends in a space or a line break.
    static QString pasteJoin(const QString& draft, const QString& text);

    // Return (auto), the interject and send-now buttons.
    Q_INVOKABLE void submit(kestrune::Enums::SubmitMode mode);
    // A palette row was clicked.
    Q_INVOKABLE void selectSlashCommand(const QString& name);
    // The field's keys while the palette shows, before the field's own handling: Up and Down move
    // the highlight, Tab completes the draft to the highlighted command, Return runs it as a
    // click on its row would, unless the draft already is a command as typed (a known name with
    // or without arguments) and the highlight was not moved, and Escape puts the palette away.
    // Whether the key was taken.
    Q_INVOKABLE bool slashPaletteKey(int key, int modifiers);
    Q_INVOKABLE void toggleVoice();
    Q_INVOKABLE void toggleAgentMode();
    Q_INVOKABLE void pasteFromClipboard();
    Q_INVOKABLE void sendNextQueuedNow();
    // Window keys that reach the bar's controls: whether the control took the key.
    Q_INVOKABLE bool sendNowKey();
    Q_INVOKABLE bool interjectKey();

    // The shown session changed, or the screen goes: dictation ends without its text.
    void stopVoice();
    // Whether a prompt of this bar is waiting for its chips.
    bool hasPendingSubmissions() const { return !pending_.empty(); }

  signals:
    void attachmentsChanged();
    void changed();

  private:
    struct Submission {
        bool agent = false;
        QString sessionId;
        QString text;
        std::vector<std::string> chipIds;
        Enums::SubmitMode mode = Enums::SubmitMode::Auto;
        int sleeps = 0;
    };

    void absorbLiveDictation();
    void mergeDictation();
    void voiceChanged();
    void enqueue(Submission submission);
    AppFlow drain();
    bool isWaiting(const Submission& submission) const;
    void dispatch(Submission submission);
    void putBack(const QString& text, std::vector<ComposerAttachment> attachments);
    // The chips present now that no earlier submission has claimed, in list order.
    std::vector<std::string> unclaimedChipIds() const;
    QString shownSessionId() const;
    QString draft() const;
    void setDraft(const QString& text);

    SessionScreenModel& screen_;
    Environment environment_;
    QPointer<AttachmentListModel> attachments_;
    SlashPaletteModel palette_;
    std::shared_ptr<ComposerVoiceCapture> voice_;
    std::uint64_t seenCommitToken_ = 0;
    bool sendToBackgroundAgent_ = false;
    // The slash draft Escape put the palette away for; null once the draft changed.
    QString dismissedDraft_;
    std::deque<Submission> pending_;
    bool draining_ = false;
    // False once the model is gone: a pause that ends later drops its flow.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrune
