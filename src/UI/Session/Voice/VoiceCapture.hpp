#pragma once

#include "UI/Session/Composer/ComposerVoiceCapture.hpp"
#include "UI/Session/Voice/SttConnection.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"
#include "UI/Session/Voice/VoicePermissions.hpp"

#include <chrono>

namespace kestrune {

class Clock;
class ClockTimer;
class Executor;

// The devices a capture listens through.
struct VoiceDeviceSet {
    std::shared_ptr<MicrophoneEngine> microphone;
    std::shared_ptr<VoiceAudioRoute> route;
    std::shared_ptr<LocalSpeechRecognizer> recognizer;
};

// The composer's dictation: asks for the microphone, opens the vendor's speech-to-text (or, in demo
// mode, without an account, or when that cannot start, the local recogniser), shows the live text
// and commits the result. Runs on the GUI thread; every device answer is posted back to it, and each
// is applied only while the step that asked for it is still current.
class VoiceCapture final : public ComposerVoiceCapture, public std::enable_shared_from_this<VoiceCapture> {
  public:
    struct Environment {
        // The GUI thread, and the workers that fetch the token (which may refresh over the network).
        std::shared_ptr<Executor> main;
        std::shared_ptr<Executor> workers;
        std::shared_ptr<Clock> clock;
        VoiceDeviceSet devices;
        std::shared_ptr<VoicePermissions> permissions;
        SttConnector connect;
        // The local recogniser's locale, e.g. "en-us".
        std::string locale;
    };

    static constexpr std::chrono::milliseconds watchdogTick{500};
    static constexpr std::chrono::seconds silenceLimit{10};
    static constexpr std::chrono::seconds nothingHeardLimit{14};
    static constexpr std::chrono::seconds captureLimit{60};
    // How long a finish reads on for the service's last transcript, and the local recogniser's wait.
    static constexpr std::chrono::milliseconds zoriFinishWait{3000};
    static constexpr std::chrono::milliseconds localFinishWait{450};
    static constexpr std::chrono::milliseconds gracefulCloseDelay{200};

    static std::shared_ptr<VoiceCapture> make(Environment environment);
    // Ends a running capture without a commit: nothing stays open behind a closed screen.
    ~VoiceCapture() override;

    Phase phase() const override { return phase_; }
    QString failureMessage() const override { return failure_; }
    std::optional<Backend> backend() const override { return backend_; }
    QString interimText() const override { return interim_; }
    QString committedText() const override { return committed_; }
    void clearCommittedText() override;
    std::uint64_t commitToken() const override { return commitToken_; }
    // Tests start the token counter anywhere to see it wrap.
    void setCommitToken(std::uint64_t token) { commitToken_ = token; }

    void configure(Settings settings) override { settings_ = std::move(settings); }
    void toggle() override;
    void start();
    void finish();
    void stop() override;
    QString stopAndTakeTranscript() override;

  private:
    explicit VoiceCapture(Environment environment);

    // Runs `work` on the GUI thread while the capture lives.
    void post(std::function<void(VoiceCapture&)> work);
    // From any thread: runs `work` on the GUI thread if the capture is still there then, else `gone`.
    // The capture is looked up only on the GUI thread: a device thread that held even a moment's
    // reference could be the one to destroy it, and with it the devices that own that thread.
    static void onMain(std::weak_ptr<VoiceCapture> weak, const std::shared_ptr<Executor>& main,
                       std::function<void(VoiceCapture&)> work, std::function<void()> gone = {});
    bool isStarting() const;
    void microphoneAnswered(std::uint64_t attempt, bool granted);
    void tokenArrived(std::uint64_t attempt, std::string token);
    void zoriConnected(std::uint64_t attempt, std::shared_ptr<SttConnection> session,
                       std::optional<ZoriSttError> error);
    // A Zori start that failed: falls back to the local recogniser without a word to the user.
    void zoriStartFailed(std::uint64_t attempt);
    void startLocal(std::uint64_t attempt);
    void recognizerStarted(std::uint64_t attempt, const std::string& message);
    void startMicrophone(std::uint64_t attempt, Backend backend);
    void microphoneStarted(std::uint64_t attempt, Backend backend, MicrophoneEngine::Started started);
    void enterListening(Backend backend);
    void fail(const QString& message);

    void zoriEvent(const std::shared_ptr<SttConnection>& session, const ZoriSttEvent& event);
    void localPartial(std::uint64_t attempt, const std::string& text);
    void localFinished(std::uint64_t attempt, const std::string& text);
    void localFailed(std::uint64_t attempt, const std::string& message);
    void finishWithText(const QString& text);
    // Ends without a commit: what the backend said is dropped.
    void endQuietly();
    void endWith(const QString& text);

    void startWatchdog();
    void watchdogTicked(std::uint64_t attempt);
    void cancelTimers();
    // Ends the start flow under way: its late answers are dropped.
    void cancelStart();
    void closeZoriSession(bool graceful);
    void teardownAudio();

    Environment environment_;
    Settings settings_;
    Phase phase_ = Phase::idle;
    QString failure_;
    std::optional<Backend> backend_;
    QString interim_;
    QString committed_;
    std::uint64_t commitToken_ = 0;
    QString lockedPrefix_;
    std::chrono::steady_clock::time_point lastSpeechAt_;
    std::chrono::steady_clock::time_point listeningSince_;

    // The capture under way: a start, a finish, a stop or a commit moves it on, so answers to the
    // steps of an earlier one (device starts, recogniser results, timers) find it stale.
    std::uint64_t attempt_ = 0;
    std::function<void()> cancelConnect_;
    std::shared_ptr<SttConnection> zoriSession_;
    // Whether `zoriSession_`'s events are applied.
    bool zoriEventsOn_ = false;
    bool recognizerActive_ = false;
    bool microphoneOn_ = false;
    std::shared_ptr<ClockTimer> watchdogTimer_;
    std::shared_ptr<ClockTimer> finishTimer_;
};

} // namespace kestrune
