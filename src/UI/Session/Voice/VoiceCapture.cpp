/*
 * Runs one dictation at a time as a state machine on the GUI thread: permission, then a token and
 * a speech connection or else the local recogniser, then the microphone, then listening until the
 * speech ends. Callbacks from devices, workers and the network touch the state only after a post
 * to `main`, and most carry the number of the attempt they belong to. Handlers compare that number
 * with `attempt_`, or the session with `zoriSession_`, and drop what is stale. A failure to reach
 * the service falls back to the local recogniser within the same attempt. Endings that commit text
 * meet in `endWith`.
 */
#include "VoiceCapture.hpp"

#include "Model/Vendor/SignInDestinations.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "ZoriSttURL.hpp"

namespace kestrune {

namespace {

const QString microphoneDeniedText =
    QStringLiteral("Microphone denied. Enable it in system settings → Privacy → Microphone.");
const QString unavailableText = QStringLiteral("Speech recognition is not available on this computer.");
const QString noInputText = QStringLiteral("No microphone input. Check system settings → Sound → Input.");

// `held` for a callback kept on a device thread: whichever thread drops the last copy of what this
// returns, `held` itself is let go on the GUI thread.
template <class T>
std::shared_ptr<T> releasedOnMain(std::shared_ptr<T> held, std::shared_ptr<Executor> main) {
    // The returned pointer refers to the same object, but the real reference sits in its deleter.
    // When the last copy goes, the deleter moves that reference into an empty closure posted to
    // `main`, and it is dropped together with the closure.
    T* object = held.get();
    return std::shared_ptr<T>(object, [held = std::move(held), main = std::move(main)](T*) mutable {
        main->post([last = std::move(held)] {});
    });
}

} // namespace

// Ownership by a shared pointer is a precondition: the callbacks are built on `weak_from_this`,
// which would be empty for a capture held in another way.
std::shared_ptr<VoiceCapture> VoiceCapture::make(Environment environment) {
    return std::shared_ptr<VoiceCapture>(new VoiceCapture(std::move(environment)));
}

VoiceCapture::VoiceCapture(Environment environment)
    : environment_(std::move(environment)), lastSpeechAt_(environment_.clock->monotonicNow()) {}

// Callbacks already posted find their weak reference expired and do nothing to the capture. The
// session is closed at once, without sending the end of the audio, because the graceful close
// needs a live capture to time its delay.
VoiceCapture::~VoiceCapture() {
    cancelTimers();
    cancelStart();
    closeZoriSession(false);
    teardownAudio();
}

void VoiceCapture::post(std::function<void(VoiceCapture&)> work) {
    onMain(weak_from_this(), environment_.main, std::move(work));
}

// `gone` runs in place of `work` when the capture was destroyed before the post is reached.
// Callers use it to release what the callback brought, such as an opened session or a running
// microphone. The locked reference also keeps the capture alive while `work` runs.
void VoiceCapture::onMain(std::weak_ptr<VoiceCapture> weak, const std::shared_ptr<Executor>& main,
                          std::function<void(VoiceCapture&)> work, std::function<void()> gone) {
    main->post([weak = std::move(weak), work = std::move(work), gone = std::move(gone)] {
        if (auto self = weak.lock()) {
            work(*self);
        } else if (gone) {
            gone();
        }
    });
}

bool VoiceCapture::isStarting() const {
    return phase_ == Phase::requestingPermission || phase_ == Phase::connecting;
}

void VoiceCapture::clearCommittedText() {
    committed_.clear();
    changed();
}

// From `failed` this begins a new attempt, whereas `finish` would only clear the failure.
void VoiceCapture::toggle() {
    if (phase_ == Phase::connecting || phase_ == Phase::listening || phase_ == Phase::stopping) {
        finish();
    } else {
        start();
    }
}

// --- Starting

void VoiceCapture::start() {
    if (phase_ != Phase::idle && phase_ != Phase::failed) {
        return;
    }
    interim_.clear();
    committed_.clear();
    lockedPrefix_.clear();
    backend_.reset();
    failure_.clear();
    phase_ = Phase::requestingPermission;
    // The new number makes answers still under way for an earlier attempt stale, even when the
    // phase happens to match again.
    const std::uint64_t attempt = ++attempt_;
    changed();
    environment_.permissions->requestMicrophone([weak = weak_from_this(), main = environment_.main,
                                                 attempt](bool granted) {
        onMain(weak, main,
               [attempt, granted](VoiceCapture& capture) { capture.microphoneAnswered(attempt, granted); });
    });
}

void VoiceCapture::microphoneAnswered(std::uint64_t attempt, bool granted) {
    if (attempt != attempt_ || phase_ != Phase::requestingPermission) {
        return;
    }
    if (!granted) {
        fail(microphoneDeniedText);
        return;
    }
    // On this way to the local recogniser the phase stays `requestingPermission`, while the
    // fallback from the service arrives there in `connecting`. The later steps therefore ask
    // `isStarting`, which accepts both.
    if (settings_.forceLocal || !settings_.credentials) {
        startLocal(attempt);
        return;
    }
    phase_ = Phase::connecting;
    changed();
    // The credentials and the base are copied into the closure, so the worker reads no member of
    // the capture, which may change or go meanwhile.
    environment_.workers->post([weak = weak_from_this(), main = environment_.main,
                                credentials = settings_.credentials,
                                base = settings_.apiBaseURL.trimmed().toStdString(), attempt] {
        // A sign-in not sent to the configured server leaves no token: dictation then runs locally.
        std::optional<std::string> token;
        try {
            token = credentials->toward(base).bearerToken(false);
        } catch (...) {
        }
        main->post([weak, attempt, token = std::move(token)] {
            if (auto self = weak.lock()) {
                if (token) {
                    self->tokenArrived(attempt, *token);
                } else {
                    self->zoriStartFailed(attempt);
                }
            }
        });
    });
}

void VoiceCapture::tokenArrived(std::uint64_t attempt, std::string token) {
    if (attempt != attempt_ || phase_ != Phase::connecting) {
        return;
    }
    SttConnectRequest request{ZoriSttURL::normalizedBase(settings_.apiBaseURL), std::move(token), 16000,
                              QStringLiteral("auto")};
    // The cancel is kept until the connection answers: `cancelStart` calls it if the dictation
    // ends before that, and `zoriConnected` clears it.
    cancelConnect_ = environment_.connect(
        request, [weak = weak_from_this(), main = environment_.main,
                  attempt](std::shared_ptr<SttConnection> session, std::optional<ZoriSttError> error) {
            onMain(
                weak, main,
                [attempt, session, error = std::move(error)](VoiceCapture& capture) {
                    capture.zoriConnected(attempt, session, error);
                },
                [session] {
                    if (session) {
                        session->close();
                    }
                });
        });
}

void VoiceCapture::zoriConnected(std::uint64_t attempt, std::shared_ptr<SttConnection> session,
                                 std::optional<ZoriSttError> error) {
    if (attempt != attempt_ || phase_ != Phase::connecting) {
        // The capture was finished or stopped while the connection opened.
        if (session) {
            session->close();
        }
        return;
    }
    cancelConnect_ = nullptr;
    if (error || !session) {
        zoriStartFailed(attempt);
        return;
    }
    // Both are set before the events are asked for, since `zoriEvent` ignores an event whose
    // session is not `zoriSession_` or that comes while `zoriEventsOn_` is false.
    zoriSession_ = session;
    zoriEventsOn_ = true;
    backend_ = Backend::zori;
    session->consumeEvents([weak = weak_from_this(), main = environment_.main,
                            session](const ZoriSttEvent& event) {
        onMain(weak, main, [session, event](VoiceCapture& capture) { capture.zoriEvent(session, event); });
    });
    // Attached before the microphone starts, so that the first buffer already has a sink to go to.
    // The phase stays `connecting` until the microphone has answered.
    environment_.devices.route->attachZori(session);
    changed();
    startMicrophone(attempt, Backend::zori);
}

// Serves the failures on the way to the service: no token, no connection, or no microphone once
// connected. The attempt keeps its number, so `startLocal` carries on the same dictation.
void VoiceCapture::zoriStartFailed(std::uint64_t attempt) {
    if (attempt != attempt_) {
        return;
    }
    cancelConnect_ = nullptr;
    closeZoriSession(false);
    teardownAudio();
    if (phase_ == Phase::connecting) {
        backend_.reset();
        startLocal(attempt);
    }
}

void VoiceCapture::startLocal(std::uint64_t attempt) {
    const auto& recognizer = environment_.devices.recognizer;
    if (!recognizer || !recognizer->isAvailable(environment_.locale)) {
        fail(unavailableText);
        teardownAudio();
        return;
    }
    backend_ = Backend::local;
    changed();
    LocalSpeechRecognizer::Callbacks callbacks;
    auto weak = weak_from_this();
    const std::shared_ptr<Executor>& main = environment_.main;
    callbacks.partial = [weak, main, attempt](const std::string& text) {
        onMain(weak, main, [attempt, text](VoiceCapture& capture) { capture.localPartial(attempt, text); });
    };
    callbacks.finished = [weak, main, attempt](const std::string& text) {
        onMain(weak, main, [attempt, text](VoiceCapture& capture) { capture.localFinished(attempt, text); });
    };
    callbacks.failed = [weak, main, attempt](const std::string& message) {
        onMain(weak, main,
               [attempt, message](VoiceCapture& capture) { capture.localFailed(attempt, message); });
    };
    // The recogniser is held weakly here: its own thread must not end up with its last reference.
    recognizer->start(
        environment_.locale, std::move(callbacks),
        [weak, main, attempt, orphan = std::weak_ptr(recognizer)](const std::string& message) {
            onMain(
                weak, main,
                [attempt, message](VoiceCapture& capture) { capture.recognizerStarted(attempt, message); },
                [orphan, message] {
                    // An empty message means that the recogniser did start, so it has to be
                    // cancelled; after a failed start there is nothing to end.
                    if (auto recognizer = orphan.lock(); recognizer && message.empty()) {
                        recognizer->cancel();
                    }
                });
        });
}

void VoiceCapture::recognizerStarted(std::uint64_t attempt, const std::string& message) {
    if (attempt != attempt_ || !isStarting()) {
        // Finished or stopped meanwhile: the recogniser that started is let go, and the microphone
        // stays off.
        if (message.empty()) {
            environment_.devices.recognizer->cancel();
        }
        return;
    }
    if (!message.empty()) {
        fail(QString::fromStdString(message));
        teardownAudio();
        return;
    }
    // From here on `teardownAudio` cancels the recogniser; on the failure path above the flag is
    // still false and it is left alone.
    recognizerActive_ = true;
    environment_.devices.route->attachLocal(environment_.devices.recognizer);
    startMicrophone(attempt, Backend::local);
}

void VoiceCapture::startMicrophone(std::uint64_t attempt, Backend backend) {
    auto weak = weak_from_this();
    const std::shared_ptr<Executor>& main = environment_.main;
    // The engine drops its buffer callback on its audio thread, maybe after this capture has gone: the
    // route (with the recogniser it holds) is let go on the GUI thread all the same.
    auto route = releasedOnMain(environment_.devices.route, main);
    // The engine is held weakly: a start callback that kept its last reference would destroy the engine
    // on the engine's own audio thread, which then waits for itself.
    environment_.devices.microphone->start(
        [route](const AudioBuffer& buffer) { route->append(buffer); },
        [weak, main] {
            // A lost input ends the dictation through `finish`, so words already heard are still
            // committed. In the other phases the loss is ignored.
            onMain(weak, main, [](VoiceCapture& capture) {
                if (capture.phase_ == Phase::listening) {
                    capture.finish();
                }
            });
        },
        [weak, main, attempt, backend,
         orphan = std::weak_ptr(environment_.devices.microphone)](MicrophoneEngine::Started started) {
            onMain(
                weak, main,
                [attempt, backend, started](VoiceCapture& capture) {
                    capture.microphoneStarted(attempt, backend, started);
                },
                [orphan, started] {
                    if (auto microphone = orphan.lock();
                        microphone && started.error == MicrophoneEngine::StartError::none) {
                        microphone->stop([] {});
                    }
                });
        });
}

void VoiceCapture::microphoneStarted(std::uint64_t attempt, Backend backend,
                                     MicrophoneEngine::Started started) {
    const bool ok = started.error == MicrophoneEngine::StartError::none;
    if (attempt != attempt_ || !isStarting()) {
        // A late start: whoever ended the capture has torn the rest down; the microphone goes off.
        if (ok) {
            environment_.devices.microphone->stop([] {});
        }
        return;
    }
    if (ok) {
        microphoneOn_ = true;
        enterListening(backend);
        return;
    }
    // With the service chosen, a microphone that does not start leads to the local path, which
    // tries the microphone once more. Only a failure there is reported.
    if (backend == Backend::zori) {
        zoriStartFailed(attempt);
        return;
    }
    // The engine's own message is shown only when the error is something other than a missing
    // device and the message is not empty.
    fail(started.error == MicrophoneEngine::StartError::noInputDevice || started.message.empty()
             ? noInputText
             : QString::fromStdString(started.message));
    teardownAudio();
}

void VoiceCapture::enterListening(Backend backend) {
    phase_ = Phase::listening;
    backend_ = backend;
    // Both times begin at the same instant, so a dictation in which nothing is heard counts as
    // silent from its first moment.
    lastSpeechAt_ = environment_.clock->monotonicNow();
    listeningSince_ = lastSpeechAt_;
    startWatchdog();
    changed();
}

// Leaves `attempt_` as it is, so late answers are turned away by the phase instead. The audio is
// not released here; callers do that themselves.
void VoiceCapture::fail(const QString& message) {
    failure_ = message;
    phase_ = Phase::failed;
    changed();
}

// --- What the backends say

void VoiceCapture::zoriEvent(const std::shared_ptr<SttConnection>& session, const ZoriSttEvent& event) {
    // The flag matters during a graceful close, when `zoriSession_` is still set but its events no
    // longer count.
    if (session != zoriSession_ || !zoriEventsOn_) {
        return;
    }
    switch (event.kind) {
    case ZoriSttEvent::Kind::partial: {
        const QString text = QString::fromStdString(event.text).trimmed();
        // A blank partial is not speech: it leaves `lastSpeechAt_` alone, so the silence goes on
        // counting.
        if (text.isEmpty()) {
            return;
        }
        lastSpeechAt_ = environment_.clock->monotonicNow();
        if (event.speechFinal) {
            // The segments locked before this one are part of what was said.
            const bool repeats = lockedPrefix_.isEmpty() || text.startsWith(lockedPrefix_);
            // The last text may or may not repeat the locked part. With "book a table" locked,
            // "book a table for two" is taken as it is, while "for two" is joined to the prefix
            // and gives the same result.
            finishWithText(repeats ? text : lockedPrefix_ + QLatin1Char(' ') + text);
        } else if (event.isFinal) {
            // A final segment joins the prefix for good, while a plain partial is only shown after
            // it. With "call me" locked, the partials "to" and "tomorrow" show as "call me to" and
            // then "call me tomorrow".
            lockedPrefix_ = lockedPrefix_.isEmpty() ? text : lockedPrefix_ + QLatin1Char(' ') + text;
            interim_ = lockedPrefix_;
            changed();
        } else {
            interim_ = lockedPrefix_.isEmpty() ? text : lockedPrefix_ + QLatin1Char(' ') + text;
            changed();
        }
        return;
    }
    case ZoriSttEvent::Kind::done: {
        const QString text = QString::fromStdString(event.text).trimmed();
        // The closing text wins when there is one, then whatever the capture already has. Only
        // with neither does the dictation end without a commit.
        if (!text.isEmpty()) {
            finishWithText(text);
        } else if (!transcript().isEmpty()) {
            finishWithText(transcript());
        } else if (phase_ == Phase::listening || phase_ == Phase::stopping) {
            endQuietly();
        }
        return;
    }
    case ZoriSttEvent::Kind::error:
        if (phase_ != Phase::listening && phase_ != Phase::stopping && phase_ != Phase::connecting) {
            return;
        }
        // Words already heard come before the error: they are committed, and the message is not
        // shown.
        if (!transcript().isEmpty()) {
            finishWithText(transcript());
            return;
        }
        cancelTimers();
        // Raises `attempt_`, which `fail` does not, so a microphone start still under way is
        // recognised as late and switched off.
        cancelStart();
        closeZoriSession(false);
        teardownAudio();
        backend_.reset();
        fail(QString::fromStdString(event.text));
        return;
    case ZoriSttEvent::Kind::ready:
        return;
    }
}

void VoiceCapture::localPartial(std::uint64_t attempt, const std::string& text) {
    if (attempt != attempt_ || (phase_ != Phase::listening && phase_ != Phase::stopping)) {
        return;
    }
    // Replaces the earlier text instead of adding to it, unlike the service's segments.
    interim_ = QString::fromStdString(text);
    lastSpeechAt_ = environment_.clock->monotonicNow();
    changed();
}

void VoiceCapture::localFinished(std::uint64_t attempt, const std::string& text) {
    if (attempt != attempt_ || (phase_ != Phase::listening && phase_ != Phase::stopping)) {
        return;
    }
    // The recogniser has ended by itself; clearing the flag keeps `teardownAudio` from cancelling
    // it.
    recognizerActive_ = false;
    const QString heard = QString::fromStdString(text).trimmed();
    if (!heard.isEmpty()) {
        finishWithText(heard);
    } else if (!interim_.trimmed().isEmpty()) {
        finishWithText(interim_);
    } else {
        endQuietly();
    }
}

void VoiceCapture::localFailed(std::uint64_t attempt, const std::string& message) {
    if (attempt != attempt_ || (phase_ != Phase::listening && phase_ != Phase::stopping)) {
        return;
    }
    recognizerActive_ = false;
    if (!interim_.trimmed().isEmpty()) {
        finishWithText(interim_);
        return;
    }
    cancelTimers();
    // No connection is pending on the local path, so raising the number is all that is needed here
    // of `cancelStart`.
    ++attempt_;
    teardownAudio();
    backend_.reset();
    fail(QString::fromStdString(message));
}

// --- Ending

void VoiceCapture::finish() {
    // While starting there is nothing to wait for, so everything is released and nothing is
    // committed. A second call while stopping returns without restarting the wait.
    switch (phase_) {
    case Phase::requestingPermission:
    case Phase::connecting:
        cancelStart();
        closeZoriSession(false);
        teardownAudio();
        backend_.reset();
        phase_ = Phase::idle;
        changed();
        return;
    case Phase::listening:
        break;
    case Phase::failed:
        phase_ = Phase::idle;
        failure_.clear();
        changed();
        return;
    case Phase::idle:
    case Phase::stopping:
        return;
    }
    // `attempt_` keeps its value while stopping, so partials and the final text that still arrive
    // pass their checks and can complete the transcript.
    phase_ = Phase::stopping;
    cancelTimers();
    const std::uint64_t attempt = attempt_;
    auto waitThenCommit = [this, attempt](std::chrono::milliseconds wait) {
        // This is the way out when no final text arrives in time. One that comes first goes
        // through `endWith`, which cancels the timer; if the timer's callback has already been
        // posted, the raised number turns it away.
        finishTimer_ =
            environment_.clock->schedule(wait, [weak = weak_from_this(), main = environment_.main, attempt] {
                onMain(weak, main, [attempt](VoiceCapture& capture) {
                    if (attempt != capture.attempt_ || capture.phase_ != Phase::stopping) {
                        return;
                    }
                    if (!capture.transcript().isEmpty()) {
                        capture.finishWithText(capture.transcript());
                    } else {
                        capture.endQuietly();
                    }
                });
            });
    };
    if (backend_ == Backend::zori && zoriSession_) {
        // The service answers the end of the audio with its last partials and "transcript.done",
        // which commits; the wait ends a service that says nothing more.
        environment_.devices.route->stop();
        zoriSession_->finishAudio([] {});
        waitThenCommit(zoriFinishWait);
    } else {
        environment_.devices.route->stop();
        // The flag stays set after `finish`: a recogniser that gives no final text within the wait
        // is then cancelled by `teardownAudio`.
        if (recognizerActive_) {
            environment_.devices.recognizer->finish();
        }
        if (microphoneOn_) {
            environment_.devices.microphone->stop([] {});
            // Cleared so that `teardownAudio` does not stop the microphone a second time.
            microphoneOn_ = false;
        }
        waitThenCommit(localFinishWait);
    }
    changed();
}

void VoiceCapture::finishWithText(const QString& text) {
    // Trimming yields a string of its own, so a caller may pass `interim_`, which `endWith`
    // clears.
    endWith(text.trimmed());
}

void VoiceCapture::endQuietly() {
    endWith({});
}

// Unlike `finish`, this waits for no last words and drops those not yet committed; text committed
// earlier stays.
void VoiceCapture::stop() {
    endQuietly();
}

// Lets go of the timers, the session and the audio, commits `text` unless it is empty, and is idle.
void VoiceCapture::endWith(const QString& text) {
    cancelTimers();
    cancelStart();
    closeZoriSession(false);
    teardownAudio();
    if (!text.isEmpty()) {
        committed_ = text;
        // Goes up with each commit, so the same words dictated twice still count as two commits.
        ++commitToken_;
    }
    interim_.clear();
    lockedPrefix_.clear();
    backend_.reset();
    phase_ = Phase::idle;
    // Comes last, so whatever it runs finds the phase idle and the new text in place.
    changed();
}

// Hands the text to the caller in place of a commit: `committed_` is emptied and `commitToken_`
// stays put, so the words are not delivered twice. The transcript has to be read before the fields
// are cleared. The service is still told that the audio has ended, but its later events are
// ignored and cannot add to the result.
QString VoiceCapture::stopAndTakeTranscript() {
    const QString taken = transcript();
    cancelTimers();
    cancelStart();
    closeZoriSession(true);
    teardownAudio();
    interim_.clear();
    committed_.clear();
    lockedPrefix_.clear();
    backend_.reset();
    phase_ = Phase::idle;
    changed();
    return taken;
}

// Cancelling does not recall a callback already posted to the GUI thread, which is why the timers'
// handlers check the attempt and the phase again.
void VoiceCapture::cancelTimers() {
    for (auto* timer : {&watchdogTimer_, &finishTimer_}) {
        if (*timer) {
            (*timer)->cancel();
            timer->reset();
        }
    }
}

// Raising the number makes the pending answers of the permission, the token, the recogniser and
// the microphone stale. Only the connection has a cancel to call as well.
void VoiceCapture::cancelStart() {
    ++attempt_;
    if (cancelConnect_) {
        // Moved out and cleared before the call, so the cancel runs once even if it leads back
        // here, and the member does not depend on what a moved-from function holds.
        auto cancel = std::move(cancelConnect_);
        cancelConnect_ = nullptr;
        cancel();
    }
}

// Events are switched off first in either way of closing. The abrupt way closes the session and
// forgets it at once. The graceful way sends the end of the audio, waits `gracefulCloseDelay` and
// then closes, with `zoriSession_` still set in the meantime. Without a session only the route is
// stopped.
void VoiceCapture::closeZoriSession(bool graceful) {
    zoriEventsOn_ = false;
    auto session = zoriSession_;
    if (!session) {
        environment_.devices.route->stop();
        return;
    }
    if (!graceful) {
        session->close();
        zoriSession_.reset();
        environment_.devices.route->stop();
        return;
    }
    // The end of the audio goes out first; the session and the route are let go only while they still
    // belong to this session, since a dictation begun meanwhile has its own.
    session->finishAudio([weak = weak_from_this(), main = environment_.main, session] {
        onMain(
            weak, main,
            [session](VoiceCapture& capture) {
                capture.environment_.clock->schedule(
                    gracefulCloseDelay,
                    [weak = capture.weak_from_this(), main = capture.environment_.main, session] {
                        session->close();
                        onMain(weak, main, [session](VoiceCapture& capture) {
                            if (capture.zoriSession_ == session) {
                                capture.zoriSession_.reset();
                                capture.environment_.devices.route->stop();
                            }
                        });
                    });
            },
            [session] { session->close(); });
    });
}

// May be called repeatedly, since the flags let the recogniser and the microphone be ended only
// when they are recorded as running. The route goes first, so that new buffers are no longer
// handed to a recogniser about to be cancelled.
void VoiceCapture::teardownAudio() {
    environment_.devices.route->stop();
    if (recognizerActive_) {
        environment_.devices.recognizer->cancel();
        recognizerActive_ = false;
    }
    if (microphoneOn_) {
        environment_.devices.microphone->stop([] {});
        microphoneOn_ = false;
    }
}

// --- The silence watchdog

void VoiceCapture::startWatchdog() {
    // One timer at a time, each for a single tick: `watchdogTicked` sets the next one for as long
    // as the dictation goes on.
    if (watchdogTimer_) {
        watchdogTimer_->cancel();
    }
    const std::uint64_t attempt = attempt_;
    watchdogTimer_ = environment_.clock->schedule(
        watchdogTick, [weak = weak_from_this(), main = environment_.main, attempt] {
            onMain(weak, main, [attempt](VoiceCapture& capture) { capture.watchdogTicked(attempt); });
        });
}

void VoiceCapture::watchdogTicked(std::uint64_t attempt) {
    if (attempt != attempt_ || phase_ != Phase::listening) {
        return;
    }
    const auto now = environment_.clock->monotonicNow();
    const bool tooLong = now - listeningSince_ > captureLimit;
    const bool silent = now - lastSpeechAt_ > silenceLimit;
    const bool nothingHeard = now - listeningSince_ > nothingHeardLimit;
    // Once something has been heard, silence beyond `silenceLimit` ends the dictation. Before the
    // first words it must also have lasted past `nothingHeardLimit`, which leaves time to begin.
    // `captureLimit` ends it even in the middle of speech. The comparisons are strict, so a limit
    // met exactly waits for a later tick. Ending through `finish` keeps the words heard so far.
    if (tooLong || (silent && (!interim_.isEmpty() || nothingHeard))) {
        finish();
        return;
    }
    startWatchdog();
}

} // namespace kestrune
