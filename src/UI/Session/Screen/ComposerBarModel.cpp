/*
 * Turns the draft, the attachment chips and the dictation into prompts for the shown session, and
 * works out the bar's labels and states on request. A submission takes in live dictation, claims
 * its chips by id, clears the draft and joins a queue. One coroutine drains that queue from the
 * front, pausing while claimed chips are still being prepared, and hands each entry to the app's
 * operations; a refused prompt returns to the draft with its chips. Labels and states are computed
 * when read, so `changed` has to go out whenever the screen, session, chips or voice they depend
 * on move.
 */
#include "ComposerBarModel.hpp"

#include "Engine/Commands/SlashCommandRegistry.hpp"
#include "SessionScreenModel.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <coroutine>

namespace kestrune {

namespace {

// Resumes the flow on the GUI thread once the clock's delay has passed; a flow whose owner is gone
// by then (`alive` false) is destroyed instead.
struct ClockPause {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Executor> main;
    // Shared with the model instead of read through it, so the flag can still be checked after the
    // model is gone.
    std::shared_ptr<bool> alive;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> flow) {
        // The callbacks hold copies, not `this`: the awaiter lives in the coroutine's frame, which
        // `destroy` frees and which moves past the awaiter's scope on `resume`.
        clock->schedule(delay, [main = main, alive = alive, flow] {
            main->post([alive, flow] {
                // Checked after the hop to the main executor, so a model destroyed between the
                // clock firing and this call is still noticed.
                if (*alive) {
                    flow.resume();
                } else {
                    flow.destroy();
                }
            });
        });
    }
    void await_resume() const noexcept {}
};

// A pending permission request does not count as live; `absorbLiveDictation` tests for that phase
// separately.
bool isLive(ComposerVoiceCapture::Phase phase) {
    using Phase = ComposerVoiceCapture::Phase;
    return phase == Phase::connecting || phase == Phase::listening || phase == Phase::stopping;
}

} // namespace

ComposerBarModel::ComposerBarModel(SessionScreenModel& screen, Environment environment, QObject* parent)
    : QObject(parent), screen_(screen), environment_(std::move(environment)) {
    connect(&screen_, &SessionScreenModel::changed, this, [this] {
        // Any change of the draft brings a put-away palette back.
        if (!dismissedDraft_.isNull() && draft() != dismissedDraft_) {
            dismissedDraft_ = QString();
        }
        // Done before `changed` goes out, so listeners find the palette already set to the new
        // draft. A draft that is no slash command leaves the previous query in place.
        if (isSlashDraft()) {
            palette_.setQuery(draft());
        }
        emit changed();
    });
    if (environment_.shown != nullptr) {
        connect(environment_.shown, &ShownSession::changed, this, &ComposerBarModel::changed);
    }
}

// Clearing the flag makes a flow that is paused in `drain` get destroyed instead of resuming into
// a dead model; submissions still queued are dropped with it.
ComposerBarModel::~ComposerBarModel() {
    *alive_ = false;
    stopVoice();
}

void ComposerBarModel::setAttachments(AttachmentListModel* attachments) {
    if (attachments == attachments_) {
        return;
    }
    // False as well when the old list was destroyed in the meantime, since the QPointer is then
    // null and there is nothing to disconnect.
    if (attachments_) {
        disconnect(attachments_, nullptr, this, nullptr);
    }
    attachments_ = attachments;
    if (attachments_) {
        connect(attachments_, &AttachmentListModel::countChanged, this, &ComposerBarModel::changed);
    }
    emit attachmentsChanged();
    emit changed();
}

void ComposerBarModel::setVoiceCapture(std::shared_ptr<ComposerVoiceCapture> capture) {
    // The old capture is shared and may outlive this model, so its callback, which holds `this`,
    // has to go before the pointer is replaced.
    if (voice_) {
        voice_->setOnChanged({});
    }
    voice_ = std::move(capture);
    if (voice_) {
        // Starts from the capture's current token, so text committed before the handover is not
        // merged into this draft.
        seenCommitToken_ = voice_->commitToken();
        voice_->setOnChanged([this] { voiceChanged(); });
    }
    emit changed();
}

// --- What the bar shows

QString ComposerBarModel::draft() const {
    return screen_.draft();
}

void ComposerBarModel::setDraft(const QString& text) {
    screen_.setDraft(text);
}

// Surrounding white space is ignored: "  /he" and "/he" followed by a line break both count, while
// a line break inside the text, as in a pasted path with more lines below, makes it an ordinary
// prompt.
bool ComposerBarModel::isSlashDraft() const {
    const QString text = draft().trimmed();
    return text.startsWith(QLatin1Char('/')) && !text.contains(QLatin1Char('\n'));
}

bool ComposerBarModel::showsPalette() const {
    // Compares untrimmed drafts, so after Escape on "/he" even one added space shows the palette
    // again.
    return isSlashDraft() && draft() != dismissedDraft_;
}

bool ComposerBarModel::hasSendableContent() const {
    // Chips already claimed by a waiting submission do not count, so they cannot be offered for
    // sending twice.
    return !draft().trimmed().isEmpty() || !unclaimedChipIds().empty();
}

bool ComposerBarModel::canSendQueuedNow() const {
    const ShownSession* shown = environment_.shown;
    return shown != nullptr && shown->snapshot() && shown->snapshot()->isRunning &&
           !shown->snapshot()->queuedPrompts.empty();
}

bool ComposerBarModel::running() const {
    return environment_.shown != nullptr && environment_.shown->isRunning();
}

ComposerBarModel::MainForm ComposerBarModel::mainForm() const {
    // New content outranks the queue: with text typed and prompts queued, the button sends the
    // text.
    if (hasSendableContent()) {
        return Send;
    }
    return canSendQueuedNow() ? SendQueuedNow : Idle;
}

QString ComposerBarModel::mainTooltip() const {
    switch (mainForm()) {
    case Send:
        return running() ? QStringLiteral("Queue follow-up. Alt+Return interjects · Ctrl+Return sends now.")
                         : QStringLiteral("Send message. Return to send · Shift+Return for a newline.");
    case SendQueuedNow:
        return QStringLiteral("Send the next queued message now");
    case Idle:
        break;
    }
    return QStringLiteral("Type a message to send. Return to send · Shift+Return for a newline.");
}

QString ComposerBarModel::mainAccessibleName() const {
    switch (mainForm()) {
    case Send:
        return running() ? QStringLiteral("Queue follow-up") : QStringLiteral("Send message");
    case SendQueuedNow:
        return QStringLiteral("Send next queued message now");
    case Idle:
        break;
    }
    return QStringLiteral("Send message");
}

QString ComposerBarModel::hint() const {
    using Phase = ComposerVoiceCapture::Phase;
    // Live dictation outranks agent mode here. The stopping phase is left out, because Return no
    // longer has a recording to finish by then.
    if (voice_ && (voice_->phase() == Phase::connecting || voice_->phase() == Phase::listening)) {
        const bool zori = voice_->backend() == ComposerVoiceCapture::Backend::zori;
        return QStringLiteral("Return finishes ") +
               (zori ? QStringLiteral("Zori") : QStringLiteral("local")) +
               QStringLiteral(" voice + sends  ·  Mic again to stop  ·  Shift+Return newline");
    }
    if (sendToBackgroundAgent_) {
        return QStringLiteral("Return starts an in-session agent (Processes)  ·  Shift+Return newline  ·  "
                              "Ctrl+Shift+B");
    }
    return QStringLiteral("Return send  ·  Shift+Return newline  ·  Mic = Zori voice  ·  Ctrl+V  ·  /");
}

QString ComposerBarModel::agentTooltip() const {
    return sendToBackgroundAgent_
               ? QStringLiteral("On — Return starts a worker in this chat. Watch it under Processes.")
               : QStringLiteral("Start an in-session agent (same chat, shows in Processes)");
}

bool ComposerBarModel::isVoiceActive() const {
    return voice_ && isLive(voice_->phase());
}

QString ComposerBarModel::micTooltip() const {
    return isVoiceActive() ? QStringLiteral("Stop listening (or Return to send)")
                           : QStringLiteral("Zori voice input (falls back to local speech recognition)");
}

QString ComposerBarModel::micAccessibleName() const {
    return isVoiceActive() ? QStringLiteral("Stop voice input") : QStringLiteral("Zori voice input");
}

QString ComposerBarModel::voiceStatus() const {
    // A failed capture is not live, so it is asked for separately to keep its message on show.
    if (!voice_ || !(isLive(voice_->phase()) || voiceFailed())) {
        return {};
    }
    return voice_->statusLabel().value_or(QString());
}

bool ComposerBarModel::voiceFailed() const {
    return voice_ && voice_->phase() == ComposerVoiceCapture::Phase::failed;
}

// "fix" with "it" gives "fix it", and "fix it" with "it" stays as it is. The suffix test also
// catches a text that merely ends alike: pasting "a" after "data" changes nothing.
QString ComposerBarModel::pasteJoin(const QString& draft, const QString& text) {
    if (text.isEmpty() || draft.endsWith(text)) {
        return draft.isEmpty() ? text : draft;
    }
    if (draft.isEmpty() || draft.endsWith(QLatin1Char(' ')) || draft.endsWith(QLatin1Char('\n'))) {
        return draft + text;
    }
    return draft + QLatin1Char(' ') + text;
}

// --- Submission

QString ComposerBarModel::shownSessionId() const {
    const ShownSession* shown = environment_.shown;
    return shown != nullptr ? shown->sessionId() : QString();
}

std::vector<std::string> ComposerBarModel::unclaimedChipIds() const {
    std::vector<std::string> ids;
    if (!attachments_) {
        return ids;
    }
    for (const ComposerAttachment& attachment : attachments_->attachments()) {
        // Chips stay in the attachment list until their submission is dispatched, so the queue is
        // the record of which ones are spoken for. Without this test a second Return during the
        // wait would claim the same chips again.
        const bool claimed = std::any_of(pending_.begin(), pending_.end(), [&](const Submission& s) {
            return std::find(s.chipIds.begin(), s.chipIds.end(), attachment.id) != s.chipIds.end();
        });
        if (!claimed) {
            ids.push_back(attachment.id);
        }
    }
    return ids;
}

void ComposerBarModel::submit(Enums::SubmitMode mode) {
    // Has to come before the draft is read, so that words still being dictated go out with this
    // prompt.
    absorbLiveDictation();
    const QString text = draft().trimmed();
    std::vector<std::string> chips = unclaimedChipIds();
    if (text.isEmpty() && chips.empty()) {
        // With nothing to send, the request falls through to the queue: SendNow goes ahead
        // regardless, the other modes only if the running session has queued prompts.
        if (mode != Enums::SubmitMode::SendNow && !canSendQueuedNow()) {
            return;
        }
        screen_.armSendPin();
        screen_.sendNow({});
        return;
    }
    // The session shown now is the one the prompt goes to; with none shown the prompt stays.
    const QString sessionId = shownSessionId();
    // Nothing has been cleared yet at this point, so the draft, the chips and agent mode all
    // survive this return.
    if (sessionId.isEmpty()) {
        return;
    }
    if (sendToBackgroundAgent_) {
        // Agent mode covers a single submission and switches itself off here, so the next Return
        // is an ordinary prompt again.
        sendToBackgroundAgent_ = false;
        setDraft({});
        enqueue({.agent = true, .sessionId = sessionId, .text = text, .chipIds = std::move(chips)});
        emit changed();
        return;
    }
    screen_.armSendPin();
    // A bare "/" completes to the table's first command; any other text goes as typed, and the
    // session's own handling decides what a command does.
    if (text == QStringLiteral("/") && chips.empty()) {
        const std::vector<SlashCommand> list = SlashCommandRegistry::matches("");
        // If the first command takes an argument, its name and a space go into the draft for the
        // user to complete and nothing is sent; otherwise the name is sent at once. With an empty
        // table, "/" goes out as typed.
        if (!list.empty()) {
            const SlashCommand& candidate = list.front();
            const QString name = QString::fromStdString(candidate.name);
            if (candidate.argumentHint) {
                setDraft(name + QLatin1Char(' '));
                return;
            }
            setDraft({});
            enqueue({.sessionId = sessionId, .text = name});
            return;
        }
    }
    // Cleared before queuing, because a refusal writes the prompt back into the draft; clearing
    // afterwards could wipe it.
    setDraft({});
    enqueue({.sessionId = sessionId, .text = text, .chipIds = std::move(chips), .mode = mode});
}

void ComposerBarModel::enqueue(Submission submission) {
    pending_.push_back(std::move(submission));
    // A flow already running picks the new entry up in its own loop. Starting a second one would
    // let two flows take from the same queue and break the order.
    if (!draining_) {
        drain();
    }
}

bool ComposerBarModel::isWaiting(const Submission& submission) const {
    // The limit of 100 sleeps at 50 ms ends the wait after about 5 seconds, and the prompt then
    // goes on with chips still marked as preparing. A chip removed from the list meanwhile no
    // longer holds it up.
    if (!attachments_ || submission.sleeps >= maxPreparingSleeps) {
        return false;
    }
    const auto& present = attachments_->attachments();
    return std::any_of(present.begin(), present.end(), [&](const ComposerAttachment& attachment) {
        return attachment.isPreparing && std::find(submission.chipIds.begin(), submission.chipIds.end(),
                                                   attachment.id) != submission.chipIds.end();
    });
}

// One submission at a time from the front: a later one never overtakes one still waiting for its
// chips, and every waiting submission counts the sleeps since its own Return.
AppFlow ComposerBarModel::drain() {
    draining_ = true;
    while (!pending_.empty()) {
        // The entry stays at the front while it waits, which keeps its chips claimed and
        // `hasPendingSubmissions` true.
        while (isWaiting(pending_.front())) {
            ClockPause pause{environment_.clock, environment_.executors.main, alive_, preparingPoll};
            co_await pause;
            // Those behind age too, so waits do not add up: an entry queued 20 sleeps after the
            // first has counted 80 when the first reaches 100, and can wait at most 20 more, or
            // one second.
            for (Submission& submission : pending_) {
                ++submission.sleeps;
            }
        }
        Submission next = std::move(pending_.front());
        // Off the queue before dispatch, so chips that come back after a refusal are unclaimed and
        // can be sent again.
        pending_.pop_front();
        dispatch(std::move(next));
    }
    // Reset before the signal, so a submission made by a listener starts a new flow instead of
    // waiting on this finished one.
    draining_ = false;
    emit changed();
}

void ComposerBarModel::dispatch(Submission submission) {
    std::vector<ComposerAttachment> taken;
    if (attachments_) {
        taken = attachments_->take(submission.chipIds);
    }
    ComposerOps* ops = environment_.ops;
    // Stays false when there are no operations to call, so the prompt then returns just as after a
    // refusal.
    bool sent = false;
    if (ops != nullptr) {
        // A send moves the chips' data on; a refusal leaves it here to put back.
        sent = submission.agent ? ops->startBackgroundAgent(submission.sessionId, submission.text, taken)
                                : ops->send(submission.sessionId, submission.text, taken, submission.mode);
    }
    if (!sent) {
        putBack(submission.text, std::move(taken));
    }
}

// The refused prompt goes back in front of whatever was typed since.
void ComposerBarModel::putBack(const QString& text, std::vector<ComposerAttachment> attachments) {
    const QString typed = draft();
    // Refused "fix it" with "and test" typed since becomes "fix it", a line break, "and test".
    // White space alone counts as nothing typed and is replaced.
    setDraft(typed.trimmed().isEmpty() ? text : text + QLatin1Char('\n') + typed);
    if (attachments_) {
        attachments_->putBack(std::move(attachments));
    }
}

void ComposerBarModel::selectSlashCommand(const QString& name) {
    const SlashCommand* command = SlashCommandRegistry::find(name.toLower().toStdString());
    if (command == nullptr) {
        return;
    }
    const QString commandName = QString::fromStdString(command->name);
    // A command that takes an argument is only completed, leaving the user to add it; the others
    // are submitted right away.
    if (command->argumentHint) {
        setDraft(commandName + QLatin1Char(' '));
    } else {
        setDraft(commandName);
        submit(Enums::SubmitMode::Auto);
    }
    screen_.claimComposerFocus();
}

bool ComposerBarModel::slashPaletteKey(int key, int modifiers) {
    // The keypad flag is masked out so that the keypad's Enter works like Return; with any other
    // modifier, such as Shift+Return, the key is left to the field.
    if (!showsPalette() || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const SlashCommand* highlighted = palette_.highlightedCommand();
    switch (key) {
    case Qt::Key_Escape:
        dismissedDraft_ = draft();
        emit changed();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        palette_.moveHighlight(key == Qt::Key_Up ? -1 : 1);
        // With no row highlighted before the move, the key is not taken and the field can use it
        // to move its cursor.
        return highlighted != nullptr;
    case Qt::Key_Tab:
        if (highlighted != nullptr) {
            const QString name = QString::fromStdString(highlighted->name);
            setDraft(highlighted->argumentHint ? name + QLatin1Char(' ') : name);
        }
        return highlighted != nullptr;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString typed = draft().trimmed();
        // "/he", if no command has that name, has no space and is unknown, so Return runs the
        // highlighted row. A known name, or text with a space inside, is left to the field unless
        // the highlight was moved.
        const bool asTyped = typed.contains(QLatin1Char(' ')) ||
                             SlashCommandRegistry::find(typed.toLower().toStdString()) != nullptr;
        if (highlighted == nullptr || (asTyped && !palette_.highlightMoved())) {
            return false;
        }
        selectSlashCommand(QString::fromStdString(highlighted->name));
        return true;
    }
    default:
        return false;
    }
}

void ComposerBarModel::sendNextQueuedNow() {
    screen_.sendNow({});
}

bool ComposerBarModel::sendNowKey() {
    // Asked before `submit` takes in dictation, so the draft and chips alone decide whether the
    // key is taken.
    if (!showsTurnControls()) {
        return false;
    }
    submit(Enums::SubmitMode::SendNow);
    return true;
}

bool ComposerBarModel::interjectKey() {
    if (!showsTurnControls()) {
        return false;
    }
    submit(Enums::SubmitMode::Interject);
    return true;
}

void ComposerBarModel::toggleAgentMode() {
    sendToBackgroundAgent_ = !sendToBackgroundAgent_;
    emit changed();
}

void ComposerBarModel::pasteFromClipboard() {
    QString text;
    const QVariant fromChips = attachments_ ? attachments_->paste() : QVariant();
    // The chip list is asked first. An invalid or null answer falls back to the clipboard's text;
    // any other answer is used, and if it is empty the draft stays unchanged.
    if (fromChips.isValid() && !fromChips.isNull()) {
        text = fromChips.toString();
    } else if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        text = clipboard->text();
    }
    if (!text.isEmpty()) {
        setDraft(pasteJoin(draft(), text));
    }
    screen_.claimComposerFocus();
}

// --- Dictation

void ComposerBarModel::toggleVoice() {
    if (!voice_) {
        return;
    }
    // Settings are fetched when no dictation is live, so a start uses the current ones and a
    // toggle that stops leaves the running capture's alone.
    if (!isVoiceActive()) {
        screen_.claimComposerFocus();
        if (environment_.ops != nullptr) {
            voice_->configure(environment_.ops->voiceSettings());
        }
    }
    voice_->toggle();
}

void ComposerBarModel::absorbLiveDictation() {
    if (!voice_) {
        return;
    }
    const auto phase = voice_->phase();
    // Also covers a permission request still open and a transcript left after the capture ended,
    // so neither can add words to the draft after it was sent.
    if (isLive(phase) || phase == ComposerVoiceCapture::Phase::requestingPermission ||
        !voice_->transcript().isEmpty()) {
        const QString taken = voice_->stopAndTakeTranscript();
        if (!taken.isEmpty()) {
            setDraft(ComposerVoiceCapture::join(draft(), taken));
        }
    }
}

void ComposerBarModel::voiceChanged() {
    // The callback reports more than commits, so a changed token is what marks new text. It is
    // stored before merging, so a notification raised during the merge does not merge the same
    // text twice.
    if (voice_ && voice_->commitToken() != seenCommitToken_) {
        seenCommitToken_ = voice_->commitToken();
        mergeDictation();
    }
    emit changed();
}

void ComposerBarModel::mergeDictation() {
    const QString committed = voice_->committedText();
    if (committed.isEmpty()) {
        return;
    }
    setDraft(ComposerVoiceCapture::join(draft(), committed));
    voice_->clearCommittedText();
    screen_.claimComposerFocus();
}

void ComposerBarModel::stopVoice() {
    if (voice_) {
        voice_->stop();
    }
}

} // namespace kestrune
